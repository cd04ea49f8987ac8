/*
 * Asks the user for login data on the console and reports messages there. Passwords are read one
 * character at a time from the controlling terminal with echo off, while ordinary answers come
 * through std::cin. On POSIX systems two scope guards undo the terminal changes and close the
 * descriptor on each way out, exceptions included.
 */
#include <iostream>

#include "fotowellpro/engine/login_prompter.hpp"
#include "fotowellpro/exceptions.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace fotowellpro {

namespace {

#ifndef _WIN32
// Owns a descriptor and closes it at scope end. A negative value, as a failed open gives, is held
// but never closed.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Turns echo off for its lifetime when fd is a terminal.
class EchoOff {
  public:
    explicit EchoOff(int fd) : fd_(fd) {
        // tcgetattr fails when fd is no terminal, such as a pipe; active_ then stays false and the
        // destructor restores nothing.
        if (tcgetattr(fd_, &saved_) != 0)
            return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // With ECHO off, ECHONL still shows the Enter key's line break, so later output starts on
        // a new line.
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH also discards input typed but not yet read, so keys pressed before the prompt
        // do not end up in the password.
        active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_)
            tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

// One write may take only part of the text, so the loop goes on from where it stopped. An error
// ends it silently: a lost prompt does not stop the login.
void write_all(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0)
            return;
        done += static_cast<std::size_t>(written);
    }
}
#endif

class ConsolePrompter : public LoginPrompter {
  public:
    std::string read_password(const std::string& prompt) override {
#ifdef _WIN32
        return read_line(prompt);
#else
        // Going through the terminal itself keeps the prompt working when standard input or output
        // is redirected. Without a terminal, standard input and standard error serve instead.
        FileDescriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY));
        int in = tty.get() >= 0 ? tty.get() : STDIN_FILENO;
        int out = tty.get() >= 0 ? tty.get() : STDERR_FILENO;
        write_all(out, prompt);
        // Declared after tty, so it is destroyed first and restores the echo while the descriptor
        // is still open.
        EchoOff echo_off(in);
        std::string password;
        // Room up front, so that the typed secret is not copied by growth.
        password.reserve(1024);
        for (;;) {
            char c = 0;
            ssize_t got = ::read(in, &c, 1);
            if (got <= 0) {
                // Input that ends without a line break still counts if something was read: "abc"
                // and then end of input returns "abc". An empty line returns an empty password;
                // only an immediate end throws.
                if (password.empty()) {
                    write_all(out, "\n");
                    throw Error("No password given: the input has ended.");
                }
                break;
            }
            if (c == '\n')
                break;
            if (c != '\r')
                password.push_back(c);
        }
        return password;
#endif
    }

    std::string read_line(const std::string& prompt) override {
        std::cout << prompt << std::flush;
        std::string line;
        if (!std::getline(std::cin, line))
            throw Error("No answer given: the input has ended.");
        return line;
    }

    void report(const std::string& message) override {
        std::cerr << message << std::endl;
    }
};

}  // namespace

std::unique_ptr<LoginPrompter> console_prompter() {
    return std::make_unique<ConsolePrompter>();
}

}  // namespace fotowellpro
