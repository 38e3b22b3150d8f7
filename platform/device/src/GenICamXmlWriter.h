#pragma once

#include <cstdint>
#include <string>

namespace DeviceLogic {

// Builds the text of a GenICam description node by node. Only what the
// simulated devices need: registers on the device port, or values kept in
// the description itself for devices without registers.
class GenICamXmlWriter {
public:
    struct Options {
        const char* access = "RW";           // RW or RO
        const char* visibility = nullptr;    // Beginner when null
        const char* representation = nullptr;
        const char* locked = nullptr;        // pIsLocked node
        const char* description = nullptr;
        const char* unit = nullptr;
        bool streamable = false;
    };

    GenICamXmlWriter(const std::string& model, const std::string& vendor);

    void Category(const std::string& name, std::initializer_list<const char*> features,
                  const char* visibility = nullptr);
    // Integer feature over a 4- or 8-byte big-endian register.
    void IntRegFeature(const std::string& name, uint32_t address, int length, const std::string& min,
                       const std::string& max, const Options& options, int64_t inc = 1);
    // Integer feature held in the description (no register).
    void IntValueFeature(const std::string& name, int64_t value, int64_t min, int64_t max, const Options& options);
    void FloatRegFeature(const std::string& name, uint32_t address, double min, double max, const Options& options,
                         const char* index = nullptr, int indexOffset = 0);
    void FloatValueFeature(const std::string& name, double value, double min, double max, const Options& options);
    // Boolean over a 4-byte register (non-zero is true) or held in the description.
    void BoolRegFeature(const std::string& name, uint32_t address, const Options& options,
                        const char* index = nullptr, int indexOffset = 0);
    void BoolValueFeature(const std::string& name, bool value, const Options& options);
    void StringRegFeature(const std::string& name, uint32_t address, int length, const Options& options);
    void StringValueFeature(const std::string& name, const std::string& value, const Options& options);
    // Enumeration over a 4-byte register or held in the description; entries
    // are "Name=value" pairs. selected: features that follow the selector.
    void EnumRegFeature(const std::string& name, uint32_t address, std::initializer_list<const char*> entries,
                        const Options& options, std::initializer_list<const char*> selected = {});
    void EnumValueFeature(const std::string& name, int64_t value, std::initializer_list<const char*> entries,
                          const Options& options, std::initializer_list<const char*> selected = {});
    // Command writing 1 into a 4-byte register, or into a value of the description.
    void CommandReg(const std::string& name, uint32_t address, const Options& options);
    void CommandValue(const std::string& name, const Options& options);
    // Any further node, written as given.
    void Raw(const std::string& text);

    std::string Finish();

private:
    std::string common(const Options& options) const;

    std::string m_text;
};

} // namespace DeviceLogic
