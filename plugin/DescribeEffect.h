#pragma once
// How the plug-in describes itself to the host: its names, category, one algorithm component
// per channel configuration, the factories, identifier, maker names and package version.
#include "platform/aax/AAX_Description.h"
#include "platform/iplug/IPlugAAXDescribe.h"

#include <cstdint>

// Stem formats by channel count 1 to 8; the channel count is in the low 16 bits.
inline constexpr uint32_t kStemFormats[8] = {0x00000001, 0x00010002, 0x00020003, 0x00040004,
                                             0x00050005, 0x00060006, 0x00080007, 0x000C0008};
// The stem format of any other channel count.
inline constexpr uint32_t kStemFormatUnknown = 0xFF9C0000;

// Type codes by configuration number.
inline constexpr uint32_t kNativeTypeCodes[2] = {AAX_FourCC("EFN1"), AAX_FourCC("EFN2")};
inline constexpr uint32_t kAudioSuiteTypeCodes[2] = {AAX_FourCC("EFA1"), AAX_FourCC("EFA2")};

constexpr uint32_t StemFormatForChannels(int channels)
{
    return channels >= 1 && channels <= 8 ? kStemFormats[channels - 1] : kStemFormatUnknown;
}

// Describes the effect into the collection. Prints one "***** inputs %d *****" line per channel
// configuration. Returns 0 when the effect was registered, otherwise the OR of the failing codes
// (or RegisterEffect's own). The maker names and the version are added in either case.
AAX_Result DescribeEffect(AAX_ICollection* collection);
