#pragma once
// The system refusing new threads, as at the process's thread limit: while
// a TThreadRefusal lives, every thread the process starts past the first
// `allowed` fails to start (std::thread throws std::system_error).
class TThreadRefusal {
  public:
    explicit TThreadRefusal(int allowed = 0);
    ~TThreadRefusal();
    TThreadRefusal(const TThreadRefusal&) = delete;
    TThreadRefusal& operator=(const TThreadRefusal&) = delete;

    // How many starts were refused so far.
    int Refused() const;
};
