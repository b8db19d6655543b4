#pragma once
// The environment settings dialog's rules without widgets: the values it
// saves, their checks, the keys written, the locator of the own position,
// the saved-position texts, the rig-port number clash and the renaming of
// the picture files.
#include "core/EnvSettings.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace nubrix {

// What the dialog's Save takes from its controls. env holds every value of
// the record as shown (QCount[1] the option bits already combined).
struct EnvSaveInput {
    EnvSettings env;
    // The grid font as chosen with the font dialog; nothing when unused.
    bool FontChosen = false;
    std::string FontName;
    int FontSize = 12;
    std::int32_t FontColour = 0;
    int FontStyle = 0;
    // GridColor keys, written only when changed in this showing.
    bool GridColorsChanged = false;
    GridColors Colors{};
    bool ShortcutsChanged = false;
    // IdoKei0-49, the saved positions.
    std::vector<std::string> Positions;
};

// The first value Save refuses, as a message naming the field and its
// range; nothing when every value is one the loaders keep.
std::optional<QString> CheckEnvSave(const EnvSaveInput& in);

// Writes the keys of the settings as Save does (in the store's memory; the
// caller checks first and calls UpdateFile once after).
void WriteEnvSettings(IniAccess& main, const EnvSaveInput& in);

// Rig port i (1..7) ticked while another ticked port has its COM number:
// that other port's number, else 0.
int ClashingRigPort(const EnvSettings& env, int port);

// The six-character Maidenhead locator of a position (east longitude,
// north latitude in degrees).
std::string GridLocatorOf(double eastLongitude, double northLatitude);
// Degrees from the dialog's degree, minute and second spins.
double DegreesOf(int d, int m, int s);

// A saved position as stored in IdoKei<n> and shown in its list:
// "E" d "," m "," s " N" d "," m "," s ":" text.
std::string PositionEntry(const std::array<std::int16_t, 7>& glid, const std::string& text);
// The six angles and the text of a saved position; false when unreadable.
bool ParsePositionEntry(const std::string& entry, std::array<std::int16_t, 7>& glid, std::string& text);
// entry added at the end of list: an equal entry removed first, at most 50.
void AddPosition(std::vector<std::string>& list, const std::string& entry);

// The renaming of the ".jpg" pictures of a folder and its sub-folders to
// the "<call>_<nn>.jpg" form.
struct JpegRenameResult {
    int Renamed = 0;
    // Empty when every file could be renamed; else the file that could
    // not and why (the walk stops there).
    QString Failure;
};
// The name a picture takes before any clash ("JA1ABC 1.jpg" -> "JA1ABC_01.jpg");
// empty when it keeps its name (it holds "_" or is no ".jpg").
QString JpegTargetName(const QString& fileName);
// The suffix after n clashes: 00-09, 0A-0Z, 10-19, ... ZZ; empty past ZZ.
QString JpegSuffix(int n);
// Existing files are never replaced, folder links are not followed.
JpegRenameResult RenameJpegFiles(const QString& folder);
// The message shown after a rename.
QString JpegRenameMessage(const QString& folder, const JpegRenameResult& r);

} // namespace nubrix
