#pragma once
// Stamp profiles ("*.spf"): the three stamp lists kept in an ini file.
//
// [stamp]      num = number of stamp sections
// [stampN]     N = 1 .. num: the text stamps in list order, then the image
//              stamps, then the line stamps, each with the keys of its kind.
#include <string>
#include <string_view>
#include <vector>

#include "app/stamp_record.h"

// Texts of the profile menu commands' dialogs and of their failures.
inline constexpr std::string_view kProfileFilter = "pelorin file (*.spf)|*.spf|";
inline constexpr std::string_view kProfileDefaultExt = "spf";
inline constexpr std::string_view kProfileInitialName = "*.spf";
inline constexpr std::string_view kProfileSaveFailed = "Cannot save the stamp profile.";

// Writes the three lists to the profile at path.  The file is built afresh
// (no key of an older profile survives) and replaces the old one through a
// temporary file and a rename.  False when it could not be written, or when
// a text holds a line break, which an ini line cannot carry; the file at path
// is then left as it was.
bool SaveStampProfile(const std::string& path, const std::vector<StampRecord>& textStamps,
                      const std::vector<StampRecord>& imageStamps,
                      const std::vector<StampRecord>& lineStamps);

// What a load found: the stamp count the file names and the stamps read.
// Fewer stamps than the count (sections missing or of an unknown kind) mark
// a damaged profile.
struct ProfileLoadReport {
    long long declared = 0;
    long long loaded = 0;
    bool damaged() const { return loaded < declared; }
};

// Replaces the three lists by the stamps of the profile at path.  A missing
// file, or one whose stamp count is missing or not above 0, changes nothing
// and gives false.  Sections of an unknown kind are skipped; missing keys
// take their defaults and values outside a field's range take its default,
// so that a damaged or hostile file loads as sound records.
bool LoadStampProfile(const std::string& path, std::vector<StampRecord>& textStamps,
                      std::vector<StampRecord>& imageStamps,
                      std::vector<StampRecord>& lineStamps, ProfileLoadReport* report = nullptr);

// Messages of a failed or damaged load, each with the profile's path.
std::string ProfileLoadFailedText(const std::string& path);
std::string ProfileDamagedText(const std::string& path, const ProfileLoadReport& report);
