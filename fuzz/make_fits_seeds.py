#!/usr/bin/python3
"""Seeds of the FITS header target (fuzz/corpus/fits_header): small files of
astropy and hand-made ones that reach what the reader does with each kind of
unit and card, each a few blocks long.

usage: make_fits_seeds.py FOLDER

Files are named after what they hold; running the script again writes the same
bytes (astropy's header order is fixed, the data are ramps).
"""
import os
import sys
import warnings

import numpy as np
from astropy.io import fits
from astropy.io.fits.verify import VerifyWarning

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
warnings.simplefilter("ignore", VerifyWarning)


def path(name):
    return os.path.join(out, name)


def card(text):
    return text.encode("latin-1").ljust(80)[:80]


def kv(key, value):
    return card(key.ljust(8) + "= " + value)


def unit(cards, data=b""):
    h = b"".join(cards) + card("END")
    h += b" " * (-len(h) % 2880)
    return h + data + b"\0" * (-len(data) % 2880)


def ramp(shape, dtype):
    return (np.arange(int(np.prod(shape))) % 97).astype(dtype).reshape(shape)


# ---- astropy's own files ----
for bitpix, dtype in ((8, np.uint8), (16, np.int16), (32, np.int32), (64, np.int64), (-32, np.float32),
                      (-64, np.float64)):
    fits.PrimaryHDU(ramp((3, 5), dtype)).writeto(path("astropy_bitpix%d.fits" % bitpix), overwrite=True)
fits.PrimaryHDU(ramp((7,), np.int16)).writeto(path("astropy_spectrum.fits"), overwrite=True)
fits.PrimaryHDU(ramp((2, 3, 4, 5), np.int16)).writeto(path("astropy_four_axes.fits"), overwrite=True)
fits.PrimaryHDU(ramp((4, 6), np.uint16)).writeto(path("astropy_uint16_bzero.fits"), overwrite=True)

# Scaled integers with BLANK, DATAMIN and DATAMAX.
h = fits.PrimaryHDU(ramp((4, 4), np.int16))
h.header.update(BSCALE=0.5, BZERO=10.0, BLANK=-32768, DATAMIN=10.0, DATAMAX=58.0)
h.writeto(path("astropy_scaled_blank.fits"), overwrite=True)

# Extensions: an image, a binary table and an ASCII table after an empty primary, and an
# image that inherits the primary's cards.
primary = fits.PrimaryHDU()
primary.header["OBSERVER"] = "seed"
image = fits.ImageHDU(ramp((3, 4), np.int32), name="SCI")
image.header["INHERIT"] = True
fits.HDUList([primary, image,
              fits.BinTableHDU.from_columns([fits.Column(name="a", format="E", array=np.arange(3.0))]),
              fits.TableHDU.from_columns([fits.Column(name="b", format="I5", array=np.arange(3))])]
             ).writeto(path("astropy_extensions.fits"), overwrite=True)

# Random groups: 3 groups of 2 parameters and a 2 x 2 array.
fits.GroupsHDU(fits.GroupData(np.arange(12, dtype=np.float32).reshape(3, 1, 2, 2), parnames=["u", "v"],
                              pardata=[np.arange(3.0), np.ones(3)], bitpix=-32)
               ).writeto(path("astropy_random_groups.fits"), overwrite=True)

# Long strings (CONTINUE, with comments), HIERARCH cards, commentary.
h = fits.PrimaryHDU(ramp((2, 2), np.uint8))
h.header["LONGSTR"] = ("x" * 100 + " and a long end", "a comment that continues " * 4)
h.header["HIERARCH ESO DET CHIP TEMP"] = (-120.25, "[K] chip")
h.header["COMMENT"] = "a comment"
h.header["HISTORY"] = "made for the fuzzer"
h.writeto(path("astropy_long_strings.fits"), overwrite=True)

# ---- Hand-made ----
simple = [kv("SIMPLE", "T"), kv("BITPIX", "16"), kv("NAXIS", "2"), kv("NAXIS1", "4"), kv("NAXIS2", "3")]
data = ramp((3, 4), ">i2").tobytes()
# NCHAN beside two axes: each pixel's channels one after another, or only the axes' samples.
open(path("nchan_interleaved.fits"), "wb").write(unit(simple + [kv("NCHAN", "3")],
                                                       ramp((3, 4, 3), ">i2").tobytes()))
open(path("nchan_axes_only.fits"), "wb").write(unit(simple + [kv("NCHAN", "3")], data))
# Channels as planes of the third axis.
open(path("chanplan.fits"), "wb").write(unit(
    [kv("SIMPLE", "T"), kv("BITPIX", "16"), kv("NAXIS", "3"), kv("NAXIS1", "4"), kv("NAXIS2", "3"),
     kv("NAXIS3", "2"), kv("NCHAN", "2"), kv("CHANPLAN", "T")], ramp((2, 3, 4), ">i2").tobytes()))
# Odd cards in a row: an 8-bit byte in a keyword, then a lower-case keyword, a card with a
# control byte, DATATYPE cards.
open(path("odd_cards.fits"), "wb").write(unit(
    simple + [card("CAF\xe9    = 1"), kv("lower", "2"), card("OB\x01ECT  = 'x'"), kv("DATATYPE", "'UNSIGNED'"),
              kv("DATATYPE", "'BYTEORDL'"), card("NOVAL"), kv("KEY", "'unclosed")], data))
# Axes a header does not give as FITS has them.
open(path("naxis_negative.fits"), "wb").write(unit(simple[:4] + [kv("NAXIS2", "-3")], data))
open(path("naxis_missing.fits"), "wb").write(unit(simple[:4], data))
open(path("naxis_word.fits"), "wb").write(unit(simple[:3] + [kv("NAXIS1", "'four'"), simple[4]], data))
# Cut files: in the data, in the header before END, shorter than one card.
whole = unit(simple, data)
open(path("cut_in_data.fits"), "wb").write(whole[:2880 + 10])
open(path("cut_in_header.fits"), "wb").write(whole[:300])
open(path("shorter_than_a_card.fits"), "wb").write(whole[:30])
