/*
 * Keeps the program's named values for the current user through QSettings, in the registry on
 * Windows and in an INI file elsewhere. One of the open calls has to succeed first: until then,
 * and after close, read finds nothing, write does nothing and flush reports failure. Writes gather
 * in QSettings until flush or close syncs them, though QSettings may also write them by itself
 * sooner; only flush tells whether that worked.
 */
#include "platform/qt/qtuserstore.h"

#include "platform/qt/cp1251.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace bexil {

namespace {
#ifdef Q_OS_WIN
constexpr bool kRegistry = true;
#else
constexpr bool kRegistry = false;
#endif
const char* const kRegistryParent = "HKEY_CURRENT_USER\\Software";
const char* const kKeyName = "BexilScanner";
const char* const kFolderName = "BexilScanner";
const char* const kFileName = "BexilScanner.conf";
} // namespace

QString QtUserStore::folder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/" +
           kFolderName;
}

QtUserStore::QtUserStore() {
    if (kRegistry)
        location_ = QString(kRegistryParent) + "\\" + kKeyName;
    else
        location_ = folder() + "/" + kFileName;
}

QtUserStore::~QtUserStore() {
    close();
}

std::unique_ptr<QSettings> QtUserStore::makeSettings() const {
    if (kRegistry) return std::make_unique<QSettings>(location_, QSettings::NativeFormat);
    return std::make_unique<QSettings>(location_, QSettings::IniFormat);
}

bool QtUserStore::keyExists() const {
    if (!kRegistry) return QFileInfo(location_).isFile();
    // Looks for the name among the parent's groups without opening the key itself; registry names
    // ignore case, hence the comparison.
    QSettings parent(kRegistryParent, QSettings::NativeFormat);
    return parent.childGroups().contains(kKeyName, Qt::CaseInsensitive);
}

bool QtUserStore::openExisting() {
    close();
    // Checked first because QSettings opens a missing file without complaint, as if it were empty.
    if (!keyExists()) return false;
    settings_ = makeSettings();
    return true;
}

bool QtUserStore::openOrCreate() {
    close();
    // The folder is made up front, so one that cannot be created fails the open rather than a
    // later flush.
    if (!kRegistry && !QDir().mkpath(QFileInfo(location_).absolutePath())) return false;
    settings_ = makeSettings();
    return true;
}

std::optional<StoredValue> QtUserStore::read(const std::string& name) {
    if (!settings_) return std::nullopt;
    const QVariant v = settings_->value(QString::fromStdString(name));
    // An invalid value means the name is not stored, which differs from a stored empty text.
    if (!v.isValid()) return std::nullopt;
    if (v.typeId() == QMetaType::QByteArray) {
        const QByteArray b = v.toByteArray();
        return StoredValue::ofBinary(std::vector<uint8_t>(b.begin(), b.end()));
    }
    return StoredValue::ofText(toCp1251(v.toString()));
}

void QtUserStore::write(const std::string& name, const StoredValue& v) {
    if (!settings_) return;
    const QString key = QString::fromStdString(name);
    switch (v.type) {
    case StoredValue::Type::Text:
        settings_->setValue(key, fromCp1251(v.text));
        break;
    case StoredValue::Type::Int32:
        settings_->setValue(key, int(v.number));
        break;
    case StoredValue::Type::Binary:
        settings_->setValue(key, QByteArray(reinterpret_cast<const char*>(v.bytes.data()),
                                            qsizetype(v.bytes.size())));
        break;
    }
}

bool QtUserStore::flush() {
    if (!settings_) return false;
    settings_->sync();
    if (settings_->status() != QSettings::NoError) return false;
    // QSettings may leave a file alone that it could not replace; check it landed.
    return kRegistry || QFileInfo(location_).isFile();
}

void QtUserStore::close() {
    // The result is not looked at; a caller that needs to know calls flush first.
    if (settings_) settings_->sync();
    settings_.reset();
}

} // namespace bexil
