/*
 * Implements the GenICam exception types around one base class that keeps the description and the
 * source position. The full message is put together once in the constructor, so the noexcept
 * getters only hand out stored text, which lives as long as the exception.
 */
#include "GenICamException.h"

#include <utility>

namespace GenICam {

GenericException::GenericException(std::string description, std::string sourceFile, unsigned sourceLine)
    : m_description(std::move(description)), m_sourceFile(std::move(sourceFile)), m_sourceLine(sourceLine)
{
    m_what = m_description;
    if (!m_sourceFile.empty())
        m_what += " : " + m_sourceFile + "(" + std::to_string(m_sourceLine) + ")";
}

GenericException::~GenericException() = default;

const char* GenericException::GetDescription() const noexcept { return m_description.c_str(); }
const char* GenericException::GetSourceFileName() const noexcept { return m_sourceFile.c_str(); }
unsigned GenericException::GetSourceLine() const noexcept { return m_sourceLine; }
const char* GenericException::what() const noexcept { return m_what.c_str(); }

BadAllocException::~BadAllocException() = default;
InvalidArgumentException::~InvalidArgumentException() = default;
OutOfRangeException::~OutOfRangeException() = default;
PropertyException::~PropertyException() = default;
RuntimeException::~RuntimeException() = default;
LogicalErrorException::~LogicalErrorException() = default;
AccessException::~AccessException() = default;
TimeoutException::~TimeoutException() = default;
DynamicCastException::~DynamicCastException() = default;

} // namespace GenICam
