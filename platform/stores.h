#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bexil {

// An INI file: sections of name=value texts, bytes kept as they are.
class IniStore {
  public:
    virtual ~IniStore() = default;
    virtual std::optional<std::string> readString(const std::string& section,
                                                  const std::string& name) = 0;
    virtual void writeString(const std::string& section, const std::string& name,
                             const std::string& value) = 0;
    // Writes what changed to storage; false when it cannot be written.
    virtual bool flush() = 0;
};

// The user's key: typed values (text, 32-bit integer, binary) under one key.
struct StoredValue {
    enum class Type { Text, Int32, Binary };
    Type type = Type::Text;
    std::string text;
    int32_t number = 0;
    std::vector<uint8_t> bytes;

    static StoredValue ofText(std::string t) { return {Type::Text, std::move(t), 0, {}}; }
    static StoredValue ofInt(int32_t n) { return {Type::Int32, {}, n, {}}; }
    static StoredValue ofBinary(std::vector<uint8_t> b) {
        return {Type::Binary, {}, 0, std::move(b)};
    }
    bool operator==(const StoredValue&) const = default;
};

class UserStore {
  public:
    virtual ~UserStore() = default;
    // Opens the key only when it exists.
    virtual bool openExisting() = 0;
    // Opens the key, creating it when missing.
    virtual bool openOrCreate() = 0;
    virtual std::optional<StoredValue> read(const std::string& name) = 0;
    virtual void write(const std::string& name, const StoredValue& v) = 0;
    virtual bool flush() = 0;
    virtual void close() = 0;
};

} // namespace bexil
