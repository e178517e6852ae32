// The user's key on Linux: a Qt settings file under XDG_CONFIG_HOME.
#include "platform/qt/qtuserstore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace bexil;

namespace {

// Points the user's configuration folder at a fresh folder for one test.
class ConfigHome {
  public:
    // The old value is saved in the initialiser list, before set() overwrites it. qgetenv gives an
    // empty array both for an unset variable and for an empty one, so had_ is needed to tell the
    // two apart.
    ConfigHome()
        : old_(qgetenv("XDG_CONFIG_HOME")), had_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
        set(dir_.path());
    }
    // This body runs before dir_ is destroyed, so the variable has its old value again by the time
    // the temporary folder is removed. A variable that was not set is unset, not left empty.
    ~ConfigHome() {
        if (had_)
            qputenv("XDG_CONFIG_HOME", old_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    void set(const QString& path) { qputenv("XDG_CONFIG_HOME", QFile::encodeName(path)); }
    QString path() const { return dir_.path(); }
    // Built from dir_, not from the variable, so it still names a path in the temporary folder
    // after a test has pointed the variable elsewhere with set().
    QString file() const { return dir_.path() + "/BexilScanner/BexilScanner.conf"; }

  private:
    QTemporaryDir dir_;
    QByteArray old_;
    bool had_;
};

TEST(QtUserStore, LivesInTheUsersConfigurationFolder) {
    // Declared before the store, so the variable is changed before the store is built and restored
    // only after the store is gone.
    ConfigHome home;
    QtUserStore store;
    EXPECT_EQ(store.location(), home.file());
    EXPECT_FALSE(store.openExisting()) << "no key before the first shutdown";
    EXPECT_FALSE(QFileInfo::exists(home.file())) << "opening an existing key creates nothing";
}

TEST(QtUserStore, KeepsTextsIntegersAndBinaryAcrossARestart) {
    ConfigHome home;
    // The zero bytes inside the blob matter: a store that handled it as a zero-terminated text
    // would lose all that follows the first one.
    const std::vector<uint8_t> sections{0xA6, 0x00, 0x58, 0x00, 0x2A, 0x00, 0x2D, 0x00, 0xFF, 0xFF};
    struct Case {
        const char* name;
        StoredValue written;
        StoredValue readBack;
    };
    const Case cases[] = {
        {"Zelk Path", StoredValue::ofText("C:\\Games\\zelk\\zelk.exe"),
         StoredValue::ofText("C:\\Games\\zelk\\zelk.exe")},
        {"Command Line",
         StoredValue::ofText("+name \xC8\xE3\xF0\xEE\xEA \xB9"
                             "1"),
         StoredValue::ofText("+name \xC8\xE3\xF0\xEE\xEA \xB9"
                             "1")},
        {"Zelk Logs", StoredValue::ofText(""), StoredValue::ofText("")},
        // An INI file cannot tell an integer from a text: integers come back as text.
        {"Refresh Rate", StoredValue::ofInt(70000), StoredValue::ofText("70000")},
        {"Filter params", StoredValue::ofInt(-1), StoredValue::ofText("-1")},
        {"Logs", StoredValue::ofInt(0), StoredValue::ofText("0")},
        {"Sections", StoredValue::ofBinary(sections), StoredValue::ofBinary(sections)},
        {"Empty blob", StoredValue::ofBinary({}), StoredValue::ofBinary({})},
        // The watched servers: one text of addresses split by blanks.
        {"Watched servers", StoredValue::ofText("127.0.0.2 10.1.2.3:27960"),
         StoredValue::ofText("127.0.0.2 10.1.2.3:27960")},
        {"With a comma", StoredValue::ofText("a,b"), StoredValue::ofText("a,b")},
    };
    {
        // The inner scope ends this store before the second one opens, so the values below have to
        // come through the file.
        QtUserStore store;
        ASSERT_TRUE(store.openOrCreate());
        for (const auto& c : cases)
            store.write(c.name, c.written);
        EXPECT_TRUE(store.flush());
        store.close();
    }
    QtUserStore again;
    ASSERT_TRUE(again.openExisting());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto v = again.read(c.name);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, c.readBack);
    }
    // A name never written reads as no value, which differs from "Zelk Logs" above: that one was
    // written empty and reads back as an empty text.
    EXPECT_FALSE(again.read("Allow invite").has_value());
}

TEST(QtUserStore, ReadsBackWhatIsNoLongerThere) {
    ConfigHome home;
    {
        QtUserStore store;
        ASSERT_TRUE(store.openOrCreate());
        store.write("Colors", StoredValue::ofInt(1));
        ASSERT_TRUE(store.flush());
    }
    // The first store has flushed and is gone, so the file exists here and remove() must succeed.
    ASSERT_TRUE(QFile::remove(home.file()));
    QtUserStore store;
    EXPECT_FALSE(store.openExisting());
    // Reading after a failed open gives no value. The 1 written above must not turn up from
    // anything still held in memory.
    EXPECT_FALSE(store.read("Colors").has_value());
}

// Whatever stops the file from being written must show in flush() or in
// opening, never as a silent success.
TEST(QtUserStore, AStoreThatCannotBeWrittenSaysSo) {
    struct Case {
        const char* name;
        bool needsNonRoot;
        // An ASSERT that fails inside one of these functions returns from that function only; the
        // loop below still goes on with the case.
        std::function<void(ConfigHome&)> spoil;
    };
    const Case cases[] = {
        {"configuration folder is a file", false,
         [](ConfigHome& h) {
             QFile f(h.path() + "/file");
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // The variable now names a plain file, so no BexilScanner folder can be made beneath
             // it.
             h.set(h.path() + "/file");
         }},
        {"settings file is a folder", false,
         [](ConfigHome& h) { ASSERT_TRUE(QDir().mkpath(h.file())); }},
        {"read-only folder", true,
         [](ConfigHome& h) {
             // The folder has to exist before its mode is changed. Mode 0555 lets it be entered
             // and listed, but no file can be created in it.
             ASSERT_TRUE(QDir().mkpath(h.path() + "/BexilScanner"));
             ASSERT_EQ(::chmod(QFile::encodeName(h.path() + "/BexilScanner").constData(), 0555), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && ::geteuid() == 0) continue; // root writes anywhere
        ConfigHome home;
        c.spoil(home);
        QtUserStore store;
        const bool opened = store.openOrCreate();
        if (opened) store.write("Logs", StoredValue::ofInt(1));
        // Either step may report the trouble: a failed open is enough, and flush() is then not
        // called at all. Only an open and a flush that both succeed fail the test.
        EXPECT_FALSE(opened && store.flush());
        ::chmod(QFile::encodeName(home.path() + "/BexilScanner").constData(), 0755);
    }
}

} // namespace
