#include "OpLog.h"

#include "KivLogLiteralTexts.h"

namespace kivops {

namespace {

constexpr const char* kModule = "KivImageOperation";
// The class name followed by the GBK bytes of the word "end".
constexpr const char* kEndTag = "KivImageOperation\xBD\xE1\xCA\xF8";

// The records keep only the addresses of these texts and of the names.
const KIVNS::KivLogLiteralTexts g_literalTexts;

} // namespace

void OpLog::start(int line)
{
    m_logger.LogLiteral("start", kModule, m_name, line);
}

void OpLog::end(int line)
{
    m_logger.LogLiteral(kEndTag, kModule, m_name, line);
}

} // namespace kivops
