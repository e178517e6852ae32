#pragma once
#include <QString>

namespace bexil {

// The file of the chat's settings.
constexpr const char* kIniFileName = "bs_conf.ini";

// The application id of the menu entry, the icon and the metainfo.
const char* appId();

// What decides where bs_conf.ini lives.
struct CopyFacts {
    QString option;     // --config-dir, empty when not given
    QString programDir; // the executable's folder
    QString userFolder; // the user's configuration folder of the program
    bool installed;     // ../share/applications/<id>.desktop beside bin/
    bool writable;      // the executable's folder can be written
};

// An unpacked copy keeps the file beside itself, as on Windows; an installed
// one, or one in a folder it cannot write, in the user's folder, so that its
// chat settings are not lost at every exit. The option overrides both.
QString iniFolder(const CopyFacts& facts);

bool isInstalledCopy(const QString& programDir);
// Found without an application object, so help can name it.
QString programFolder();
// The facts of this copy on this machine.
CopyFacts copyFacts(const QString& option);

} // namespace bexil
