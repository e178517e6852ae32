#pragma once
#include <QString>
#include <QStringList>

#include <string>

namespace bexil {

struct Options {
    QString configDir;  // empty: the folder of the executable
    std::string master; // empty: the built-in master host
    bool help = false;
    bool stats = false; // print run timings to standard error at exit
    QString error;      // set when the command line cannot be used
};

// Reads the arguments after the program name: --config-dir DIR, --master HOST
// (also as --name=value) and --help.
Options parseOptions(const QStringList& args);
QString usageText(const QString& program, const QString& userStoreLocation);

} // namespace bexil
