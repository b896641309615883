#pragma once
// Errors are exceptions carrying the message the user sees. EAbort is the
// silent abort: the application's error box swallows it without a word.
#include <QString>
#include <exception>
#include <string>

class Exception : public std::exception {
  public:
    explicit Exception(QString message);
    const QString& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

  private:
    QString message_;
    std::string utf8_;
};

class EAbort : public Exception {
  public:
    EAbort() : Exception("Operation aborted") {}
};

class EDatabaseError : public Exception {
  public:
    using Exception::Exception;
};

class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

// Raises the silent abort.
[[noreturn]] void Abort();
