/*
 * Gives each outcome of a load or save a fixed number, with 0 for success. The enum is unscoped
 * and based on long, so readers and writers return its values directly as their long status.
 */
#pragma once

namespace kiv3dio {

// Status codes of the 3D file library.
enum Status : long {
    // Each value is written out and the list is not in numeric order, so a new entry needs an
    // explicit number that no other entry uses.
    Ok = 0,
    TypeRefused = 11100029,
    ArgumentOutOfRange = 11200001,
    PictureFailed = 30603100,
    UnsupportedSuffix = 30603101,
    OpenFailed = 30603102,
    BadContent = 30603103,
    NothingToWrite = 30603104,
    NoShape = 30603107,
    TextCloudReadFailed = 30603201,
    TextCloudWriteFailed = 30603202,
    PcdReadFailed = 30603207,
    PcdWriteFailed = 30603208,
    KptReadFailed = 30603209,
    KptWriteFailed = 30603210,
    KtmtReadFailed = 30603227,
    KtmtWriteFailed = 30603228,
    CsvReadFailed = 30603211,
    CsvWriteFailed = 30603212,
    EcdReadFailed = 30603213,
    EcdWriteFailed = 30603214,
    SrtReadFailed = 30603215,
    SrtWriteFailed = 30603216,
    MriReadFailed = 30603217,
    MriWriteFailed = 30603218,
    KspReadFailed = 30603231,
    TiffReadFailed = 30603235,
    TiffColourRefused = 30603237,
    TiffIntegerRefused = 30603238,
    TiffFourSamplesRefused = 30603239,
    KspWriteFailed = 30603232,
    CompressionRefused = 30603242,
    DecompressionFailed = 30603243,
    CompressionFailed = 30603244,
    SrtCompressionRefused = 30603245,
};

} // namespace kiv3dio
