/*
 * Declares the error types of the node interfaces: a base that owns its text and source position,
 * and a macro that stamps out kinds which add no state, only a distinct type to catch.
 */
#pragma once

#include "KivExport.h"

#include <exception>
#include <string>

// Errors of the node interfaces. Every kind derives from GenericException,
// so one catch clause handles them all.
namespace GenICam {

class KIV_EXPORT GenericException : public std::exception {
public:
    // The file and line default to empty and 0, so a throw site may pass the text alone.
    GenericException(std::string description, std::string sourceFile = {}, unsigned sourceLine = 0);
    ~GenericException() override;

    // The text of the error without source location.
    const char* GetDescription() const noexcept;
    const char* GetSourceFileName() const noexcept;
    unsigned GetSourceLine() const noexcept;
    const char* what() const noexcept override;

private:
    std::string m_description;
    std::string m_sourceFile;
    unsigned m_sourceLine;
    // Kept as a member because a pointer returned by what() must stay valid after the call; a
    // string built inside it would be gone by then.
    std::string m_what;
};

// The inherited constructors give each kind the base's arguments and defaults. The destructor is
// only declared, so a kind added below also needs its definition in a source file.
#define KIV_GENICAM_EXCEPTION_KIND(Kind)                                       \
    class KIV_EXPORT Kind : public GenericException {                          \
    public:                                                                    \
        using GenericException::GenericException;                              \
        ~Kind() override;                                                      \
    };

KIV_GENICAM_EXCEPTION_KIND(BadAllocException)
KIV_GENICAM_EXCEPTION_KIND(InvalidArgumentException)
KIV_GENICAM_EXCEPTION_KIND(OutOfRangeException)
KIV_GENICAM_EXCEPTION_KIND(PropertyException)
KIV_GENICAM_EXCEPTION_KIND(RuntimeException)
KIV_GENICAM_EXCEPTION_KIND(LogicalErrorException)
KIV_GENICAM_EXCEPTION_KIND(AccessException)
KIV_GENICAM_EXCEPTION_KIND(TimeoutException)
KIV_GENICAM_EXCEPTION_KIND(DynamicCastException)

#undef KIV_GENICAM_EXCEPTION_KIND

} // namespace GenICam
