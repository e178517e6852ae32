// Where bs_conf.ini lives: beside an unpacked copy, in the user's folder for
// an installed copy or one that cannot write its folder, or where the option says.
#include "entry/configplace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace bexil;

namespace {

// Tries the choice of folder on facts written out by hand, then the test for an installed copy on
// small folder trees, and last the facts gathered about the running test program itself. The paths
// of the first table are not created here; they are only handed in and compared. Prefix builds the
// trees inside a temporary directory, and the last facts go back through iniFolder(), which joins
// the two halves.
const QString kProgram = "/opt/zelk/scanner";
const QString kUser = "/home/u/.config/BexilScanner";

TEST(ConfigPlace, TheFolderOfEachKindOfCopy) {
    struct Case {
        const char* name;
        QString option;
        bool installed, writable;
        QString want;
    } cases[] = {
        {"unpacked, writable", "", false, true, kProgram},
        {"unpacked, read-only", "", false, false, kUser},
        {"installed, writable (root)", "", true, true, kUser},
        {"installed, read-only", "", true, false, kUser},
        {"option beside an unpacked copy", "/srv/conf", false, true, "/srv/conf"},
        {"option on an installed copy", "/srv/conf", true, false, "/srv/conf"},
        {"option on a read-only copy", "/srv/conf", false, false, "/srv/conf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The facts are filled by position: option, program folder, user's folder, installed,
        // writable. An option decides alone: "/srv/conf" with installed true and writable false
        // still gives "/srv/conf".
        EXPECT_EQ(iniFolder({c.option, kProgram, kUser, c.installed, c.writable}), c.want);
    }
}

// A prefix laid out by a test: the files named are made, each empty.
struct Prefix {
    explicit Prefix(const QStringList& files) {
        for (const QString& f : files) {
            // Opening a file does not make its folders, so they come first. For entry + "/x" this
            // leaves a folder bearing the entry's own name.
            QDir().mkpath(QFileInfo(dir.filePath(f)).absolutePath());
            QFile(dir.filePath(f)).open(QIODevice::WriteOnly);
        }
        // A case may name no file under bin, and bin() should exist for it too.
        QDir().mkpath(dir.filePath("bin"));
    }
    QString bin() const { return dir.filePath("bin"); }
    QTemporaryDir dir;
};

TEST(ConfigPlace, AnInstalledCopyIsKnownByItsDesktopEntry) {
    // Relative to the prefix, so "bin/" + entry puts the same tree one level too deep.
    const QString entry = QStringLiteral("share/applications/%1.desktop").arg(appId());
    struct Case {
        const char* name;
        QStringList files;
        bool installed;
    } cases[] = {
        {"nothing beside bin", {"bin/bexil-scanner"}, false},
        {"the entry under the prefix", {"bin/bexil-scanner", entry}, true},
        {"another program's entry", {"share/applications/org.example.Other.desktop"}, false},
        {"the entry inside bin", {"bin/" + entry}, false},
        {"the entry's name on a folder", {entry + "/x"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Prefix p(c.files);
        ASSERT_TRUE(p.dir.isValid());
        EXPECT_EQ(isInstalledCopy(p.bin()), c.installed);
    }
}

TEST(ConfigPlace, ThisCopyIsTheTestsOwnBesideTheUsersFolder) {
    const QTemporaryDir home;
    // Set before copyFacts() runs, so that the user's folder comes out under the temporary home.
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    const CopyFacts facts = copyFacts("");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(facts.userFolder, home.path() + "/BexilScanner");
    // The canonical path has its symbolic links resolved, so a build folder reached through a link
    // still compares equal.
    EXPECT_EQ(facts.programDir, QDir(BEXIL_TEST_DIR).canonicalPath());
    EXPECT_FALSE(facts.installed);
    EXPECT_TRUE(facts.writable);
    EXPECT_EQ(iniFolder(facts), facts.programDir);
    EXPECT_EQ(copyFacts("/srv/conf").option, "/srv/conf");
}

TEST(ConfigPlace, TheIdIsReverseDns) {
    EXPECT_STREQ(appId(), "org.bexil.BexilScanner");
}

} // namespace
