#include "io/formats/binary/raw_reader.h"

#include <algorithm>
#include <new>
#include <string>

#include "common/error_codes.h"
#include "common/log.h"
#include "common/printf_format.h"
#include "io/data_set.h"
#include "io/file_layout.h"
#include "io/input_source.h"
#include "io/service_description.h"
#include "io/stream.h"

namespace orva {

namespace {

FormatTag TagBinary() { return MakeFormatTag("BINARY"); }

// Keeps the data range inside the file: an end not after the offset, or past the
// file, is the file's end; an offset at or past the end of the file is 0.
void FitRangeToFile(FileLayout* l, int64_t length) {
    if (l->dataEnd <= l->dataOffset || l->dataEnd > length) {
        l->dataEnd = length;
        l->flags &= ~kFlagEndPos;
    }
    if (l->dataOffset < 0 || l->dataOffset >= length) {
        l->dataOffset = 0;
        l->headerStart = 0;
        l->flags &= ~kFlagBeginPos;
        if (l->dataEnd <= 0) {
            l->dataEnd = length;
            l->flags &= ~kFlagEndPos;
        }
    }
}

// BEGINPOS and ENDPOS of the description where the layout states none. An end that is not
// taken as the user wrote it (past the file's end, or not after the beginning) is said in
// *said: the data are read to the file's end.
void ApplyDescriptionPositions(FileLayout* l, const ServiceDescription* d, int64_t length, std::string* said) {
    if (d == nullptr || !(d->flags & (kFlagBeginPos | kFlagEndPos))) return;
    if (!(l->flags & kFlagBeginPos) && (d->flags & kFlagBeginPos) && d->beginPos >= 0 &&
        d->beginPos < length) {
        l->dataOffset = d->beginPos;
        l->headerStart = 0;
        l->flags |= kFlagBeginPos;
    }
    const bool endGiven = !(l->flags & kFlagEndPos) && (d->flags & kFlagEndPos) && d->endPos > 0;
    if (endGiven && d->endPos <= length) {
        l->dataEnd = d->endPos;
        l->flags |= kFlagEndPos;
    }
    if (l->dataEnd <= l->dataOffset) {
        l->dataEnd = length;
        l->flags &= ~kFlagEndPos;
    }
    if (endGiven && said != nullptr && d->endPos > length)
        *said = FormatString("holds %I64d bytes: its description's data end at byte %I64d (ENDPOS); read to its end",
                             static_cast<long long>(length), static_cast<long long>(d->endPos));
    else if (endGiven && said != nullptr && !(l->flags & kFlagEndPos))
        *said = FormatString("- its description's data end at byte %I64d (ENDPOS), not after they begin at byte %I64d: "
                             "read to its end at byte %I64d",
                             static_cast<long long>(d->endPos), static_cast<long long>(l->dataOffset),
                             static_cast<long long>(length));
}

}  // namespace

int RawOpenWithDescription(InputSource* source, FileLayout* sourceLayout, DataSet* given,
                           bool skipDescription, const ServiceDescription* fallback) {
    if (source == nullptr || source->stream == nullptr || source->stream->fd < 0) return kErrWrong;
    DataSet* dataSet = given;
    if (dataSet == nullptr) {
        dataSet = DataSet::Create(TagBinary());
        if (dataSet == nullptr) return kErrOutOfMemory;
    }
    const int64_t length = source->stream->length;

    // A reader's own component goes to the data set; without one, this layout does.
    FormatInfoRef<BinaryInfo> own(BinaryInfo::Create());
    if (!own) {
        if (given == nullptr) dataSet->Release();
        return kErrOutOfMemory;
    }
    BinaryInfo& layout = *own;
    if (sourceLayout) {
        layout.type = sourceLayout->type;
        layout.bits = sourceLayout->bits;
        layout.channels = sourceLayout->channels;
        layout.frames = sourceLayout->frames;
        layout.sizeX = sourceLayout->sizeX;
        layout.sizeY = sourceLayout->sizeY;
        layout.sizeZ = sourceLayout->sizeZ;
        layout.flags = sourceLayout->flags;
        // The reader's data range comes along: its valid flags mean nothing without it.
        layout.dataOffset = sourceLayout->dataOffset;
        layout.dataEnd = sourceLayout->dataEnd;
        layout.headerStart = sourceLayout->headerStart;
    }
    FitRangeToFile(&layout, length);

    source->OpenSequenceFile(0);
    if (skipDescription) {
        dataSet->flags |= kFlagSampleSize | kFlagByteOrder | kFlagSign;
    } else if (dataSet->service == nullptr) {
        const ServiceDescriptionHooks& hooks = TheServiceDescriptionHooks();
        const char* current = source->CurrentFileName();
        if (hooks.load && current) dataSet->service = hooks.load(current);
    }
    if (dataSet->service == nullptr && fallback)
        dataSet->service = new (std::nothrow) ServiceDescription(*fallback);

    // Data the user's description places past the file's end are not there: the file is
    // refused, naming it, rather than its header read as samples.
    const ServiceDescription* sd = dataSet->service;
    if (sourceLayout == nullptr && !skipDescription && sd != nullptr && (sd->flags & kFlagBeginPos) &&
        sd->beginPos >= length) {
        NoteOpenRefusal(source->name ? source->name->Text() : nullptr,
                        "holds %I64d bytes: its description's data begin at byte %I64d (BEGINPOS)",
                        static_cast<long long>(length), static_cast<long long>(sd->beginPos));
        if (given == nullptr) dataSet->Release();
        return kErrUnsupported2;
    }
    std::string endSaid;
    ApplyDescriptionPositions(&layout, dataSet->service, length, sourceLayout == nullptr ? &endSaid : nullptr);
    // (A rewrite keeps the user's end as written: the file may grow to it.)
    if (!endSaid.empty()) FsKeepUserLines(dataSet->service, "ENDPOS");
    if (dataSet->service) {
        dataSet->service->state = 1;  // applied
        // In a raw file opened as itself the byte positions are the user's description of
        // it: a rewrite of its service file must keep them. (Another reader's layout, or a
        // decoded temporary file, has positions of its own.)
        if (sourceLayout == nullptr && !skipDescription) dataSet->service->positionsValid = 1;
    }

    // A raw file that no description gives a width or height to is read on sizes guessed
    // from its length: the user is told, the picture being likely scrambled otherwise.
    const bool guessed = sourceLayout == nullptr && !skipDescription &&
                         (dataSet->service == nullptr || !(dataSet->service->flags & (kFlagSizeX | kFlagSizeY)));
    // So is a width that a description giving a height (or depth) leaves to the length, unless
    // a SIZEX line of it that is not taken says so already.
    const ServiceDescription* described = dataSet->service;
    const bool widthGuessed = sourceLayout == nullptr && !skipDescription && !guessed && described != nullptr &&
                              described->stated.kept && !(described->stated.flags & kFlagSizeX) &&
                              (described->stated.flags & (kFlagSizeY | kFlagSizeZ)) && !FsUserWroteKey(described, "SIZEX");
    if (!LayoutToDataSet(&layout, dataSet)) {
        const int refused = LayoutRefuseDescription(source->name ? source->name->Text() : nullptr,
                                                     dataSet->dataEnd - dataSet->dataBegin, dataSet->service);
        if (given == nullptr) dataSet->Release();
        return refused;
    }
    // A raw file never states whether its integers are signed.
    if (!(dataSet->flags & kFlagSign)) dataSet->signTestPending = 1;
    DataSetLayout objects = DataSetLayoutFrom(sourceLayout ? *sourceLayout : layout);
    auto* readerInfo = dynamic_cast<FormatInfo*>(sourceLayout);
    objects.formatInfo = readerInfo ? readerInfo : own.get();
    const int64_t width = dataSet->sizeX, height = dataSet->sizeY, bytes = dataSet->dataEnd - dataSet->dataBegin;
    const uint32_t bits = dataSet->input.bits;
    const int r = source->AttachDataSet(dataSet, source->stream, &objects);
    if (given == nullptr) dataSet->Release();
    // (Said now: a description refused on the way is said after it, at the end of the
    // open, so that the status line keeps what to mend.)
    if (r >= kResultReady && (guessed || widthGuessed)) {
        const std::string text = FormatString(
            guessed ? "'%s' - no description gives its sizes: read as %I64d x %I64d samples of %u bits, guessed from its "
                      "%I64d bytes"
                    : "'%s' - its description gives no width: read as %I64d x %I64d samples of %u bits, the width "
                      "taken from its %I64d bytes",
            OwnFileName(source->CurrentFileName()).c_str(), static_cast<long long>(width),
            static_cast<long long>(height), bits, static_cast<long long>(bytes));
        ShowWarning(text.c_str());
    }
    if (r >= kResultReady && !endSaid.empty())
        ShowWarning(("'" + OwnFileName(source->CurrentFileName()) + "' " + endSaid).c_str());
    return r;
}

int RawOpen(InputSource* source, FileLayout* sourceLayout, int reserved, DataSet* dataSet,
            bool skipDescription) {
    (void)reserved;
    return RawOpenWithDescription(source, sourceLayout, dataSet, skipDescription, nullptr);
}

int RawOpen(InputSource* source, const ServiceDescription* binaryDescription) {
    if (source == nullptr || source->request == nullptr) return kErrWrong;
    if (source->name == nullptr || source->name->Length() <= source->name->NameOffset())
        return kErrNoFile;
    if (source->format == nullptr) {
        const FormatDesc* d = FindFormatByTag(source->Registry(), TagBinary());
        source->format = d ? d : FormatBinary();
    }
    const int r = StreamOpen(&source->stream, kStreamBinary, source->name->Text());
    if (r == kResultDataEmpty) return kResultEmpty;
    if (r < kResultReady) return r;
    return RawOpenWithDescription(source, nullptr, nullptr, false, binaryDescription);
}

int BinaryOpen(InputSource* source) {
    if (source == nullptr || source->request == nullptr) return kErrWrong;
    const char* name = source->CurrentFileName();
    if (source->name == nullptr || source->name->Length() <= source->name->NameOffset() ||
        name == nullptr)
        return kErrWrong;
    const int r = StreamOpen(&source->stream, kStreamBinary, source->name->Text());
    if (r < kResultReady) return r;
    return RawOpen(source, nullptr, 0, nullptr, false);
}

}  // namespace orva
