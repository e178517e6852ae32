/*
 * Turns the argument list into an Options value and builds the help text. parseOptions walks the
 * arguments once and hands each to takeValue for the options that carry a value. The first mistake
 * is stored as text in error and ends the walk, so reporting it is left to the caller.
 */
#include "app/options.h"

namespace bexil {

namespace {

const QString kConfigDir = QStringLiteral("--config-dir");
const QString kMaster = QStringLiteral("--master");
const QString kHelp = QStringLiteral("--help");

// Takes the value of "--name value" or "--name=value"; false when it is missing.
bool takeValue(const QStringList& args, qsizetype& i, const QString& name, QString& value,
               bool& matched) {
    const QString& a = args[i];
    matched = false;
    if (a == name) {
        matched = true;
        if (i + 1 >= args.size()) return false;
        // Moves the caller's index too, so that its loop does not read the value as an option of
        // its own.
        value = args[++i];
        return !value.isEmpty();
    }
    if (a.startsWith(name + QLatin1Char('='))) {
        matched = true;
        // The extra 1 skips the equals sign: "--master=abc" has a name of 8 characters, so the
        // value starts at 9.
        value = a.mid(name.size() + 1);
        return !value.isEmpty();
    }
    // Another option: true with matched still false tells the caller to try the next name.
    return true;
}

} // namespace

Options parseOptions(const QStringList& args) {
    Options o;
    for (qsizetype i = 0; i < args.size() && o.error.isEmpty(); ++i) {
        if (args[i] == kHelp || args[i] == QLatin1String("-h")) {
            o.help = true;
            continue;
        }
        if (args[i] == QLatin1String("--stats")) {
            o.stats = true;
            continue;
        }
        QString value;
        bool matched = false;
        for (const QString* name : {&kConfigDir, &kMaster}) {
            if (!takeValue(args, i, *name, value, matched)) {
                o.error = QStringLiteral("option %1 needs a value").arg(*name);
                break;
            }
            if (!matched) continue;
            // Comparing addresses is enough, since the loop runs over pointers to these same
            // constants.
            if (name == &kConfigDir)
                o.configDir = value;
            else
                o.master = value.toStdString();
            break;
        }
        // Without a match the index has not moved, so args[i] is still the unknown argument.
        if (!matched && o.error.isEmpty())
            o.error = QStringLiteral("unknown option: %1").arg(args[i]);
    }
    return o;
}

QString usageText(const QString& program, const QString& userStoreLocation) {
    // The two-argument arg() fills both places in one pass, so a "%2" inside the program name
    // stays as it is.
    return QStringLiteral(
               "Usage: %1 [options]\n"
               "A server browser and chat for Zelk.\n\n"
               "Options:\n"
               "  --config-dir DIR  folder of bs_conf.ini (default: the program's folder)\n"
               "  --master HOST     master server to ask for this run\n"
               "  --list [--wait SECONDS] [--json] [--sort COLUMN[,desc]]\n"
               "                    print the shown list without a window, then exit\n"
               "  --stats           print timings of the run to standard error at exit\n"
               "  --help            show this text\n\n"
               "Settings: bs_conf.ini (section [User]) in the config folder, and the user\n"
               "settings in %2\n")
        .arg(program, userStoreLocation);
}

} // namespace bexil
