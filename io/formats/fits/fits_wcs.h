#pragma once
// The world coordinates of a FITS header carried over to a file whose pixels lie elsewhere
// in the source's grid (a crop, a mirror, a turn, a zoom, one plane of a cube): the
// reference pixels, the linear transformation (CDi_j, or PCi_j with CDELTi, or CDELTi with
// CROTAi) and IRAF's LTVi / LTMi_j are moved with the pixels, so that each written pixel
// keeps the sky position the source gave it. Where that cannot be done (no affine map,
// distortion that would not follow, planes that follow no line of the third axis) the world
// coordinate cards are left out and a HISTORY card says why.
#include <string>
#include <vector>

#include "io/file_layout.h"
#include "io/pixel_map.h"

namespace orva {

// The source's cards for a file whose pixels `map` places: the same cards in the same
// order, the coordinate cards given their new values (new ones placed after the last card
// of their system), or left out with a HISTORY card added; each card left out, by its index
// in `source`, and why, in *leftOut when given.
std::vector<HeaderRecord> FitsRecordsForPixels(const std::vector<HeaderRecord>& source, const FilePixelMap& map,
                                               std::vector<std::pair<size_t, std::string>>* leftOut = nullptr);

// The cards of an extension that inherits the primary header's (INHERIT = T): the primary's
// cards of keywords the extension does not state (its commentary lines that the extension
// does not hold as well, and a coordinate system only where the extension states none of
// it; none of the structure of the primary's own unit), then the extension's own.
std::vector<HeaderRecord> FitsInheritedRecords(const std::vector<HeaderRecord>& primary,
                                               const std::vector<HeaderRecord>& extension);

// True for a keyword of the world coordinates or of IRAF's physical pixels (CRPIXja, CDi_ja,
// LTVi, SIP's A_p_q...): a card this code gives its values.
bool FitsIsCoordinateKeyword(const std::string& keyword);

// The text of a real of a header card as FitsExactNumberText makes it with a point on whole
// numbers ("1.5", "2.0", "1.25E-05"), exact; "0.0" for a value that is not finite.
std::string FitsRealText(double value);

}  // namespace orva
