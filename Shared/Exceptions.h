// The exception tree of both programs: every failure the code raises derives from Exception,
// carries a message and knows its class name (log lines and dialogs show "ClassName: message").
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}

    const std::string& Message() const noexcept { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    const char* what() const noexcept override { return message_.c_str(); }
    virtual const char* ClassName() const noexcept { return "Exception"; }

private:
    std::string message_;
};

// Declares an exception class `Name` deriving from `Base` that reports its own class name.
#define ZV_DECLARE_EXCEPTION(Name, Base)                                         \
    class Name : public Base {                                                   \
    public:                                                                      \
        using Base::Base;                                                        \
        const char* ClassName() const noexcept override { return #Name; }        \
    }

// Run-time errors the language runtime would raise.
ZV_DECLARE_EXCEPTION(EAbort, Exception);
ZV_DECLARE_EXCEPTION(EConvertError, Exception);
ZV_DECLARE_EXCEPTION(EIntError, Exception);
ZV_DECLARE_EXCEPTION(ERangeError, EIntError);
ZV_DECLARE_EXCEPTION(EIntOverflow, EIntError);
ZV_DECLARE_EXCEPTION(EDivByZero, EIntError);
ZV_DECLARE_EXCEPTION(EListError, Exception);
ZV_DECLARE_EXCEPTION(EStringListError, Exception);
ZV_DECLARE_EXCEPTION(EStreamError, Exception);
ZV_DECLARE_EXCEPTION(EFOpenError, EStreamError);
ZV_DECLARE_EXCEPTION(EFCreateError, EStreamError);
ZV_DECLARE_EXCEPTION(EReadError, EStreamError);
ZV_DECLARE_EXCEPTION(EWriteError, EStreamError);
ZV_DECLARE_EXCEPTION(EInOutError, Exception);
ZV_DECLARE_EXCEPTION(EOSError, Exception);
ZV_DECLARE_EXCEPTION(EArgumentException, Exception);
ZV_DECLARE_EXCEPTION(EInvalidOperation, Exception);

// The name and message of any exception, for logs and dialogs.
inline std::string ExceptionClassName(const std::exception& e)
{
    if (auto* zv = dynamic_cast<const Exception*>(&e))
        return zv->ClassName();
    return "Exception";
}
