#pragma once
#include "platform/stores.h"

#include <QString>

#include <memory>

class QSettings;

namespace bexil {

// The current user's key "Software\BexilScanner": the registry on Windows, a
// Qt settings file in the user's configuration folder elsewhere, holding the
// same value names. Texts are stored as Unicode, integers as int, binary
// values as QByteArray (an INI file writes those as @ByteArray(...)).
//
// read() answers Binary for a byte array and Text for everything else: an INI
// file cannot tell an integer from a text, so an integer comes back as its
// decimal text (and so does a registry DWORD). The caller that wants an
// integer accepts a Text that is a whole decimal number.
class QtUserStore : public UserStore {
  public:
    QtUserStore();
    ~QtUserStore() override;

    bool openExisting() override;
    bool openOrCreate() override;
    std::optional<StoredValue> read(const std::string& name) override;
    void write(const std::string& name, const StoredValue& v) override;
    bool flush() override;
    void close() override;

    // The settings file (Linux) or registry path (Windows).
    QString location() const { return location_; }
    // The user's configuration folder of the program, where the file lives on Linux.
    static QString folder();

  private:
    std::unique_ptr<QSettings> makeSettings() const;
    bool keyExists() const;

    QString location_;
    std::unique_ptr<QSettings> settings_;
};

} // namespace bexil
