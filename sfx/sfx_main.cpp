// The self-extractor: run, it extracts the archive appended to it into the current folder or the folder
// given as its argument, asking on the terminal for the password when entries are encrypted.
#include "platform/home.h"
#include "sfx/sfx_extract.h"

#include <fcntl.h>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Asks on the terminal with echo off; without a terminal the password is read from standard input.
std::string AskPassword() {
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        return ReadLine(STDIN_FILENO);
    // Echo goes off before the prompt appears, so that nothing typed after it can be shown or flushed.
    termios saved{};
    const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    static constexpr char Prompt[] = "Password: ";
    (void)!::write(tty, Prompt, sizeof Prompt - 1);
    const std::string password = ReadLine(tty);
    if (isTerminal)
        ::tcsetattr(tty, TCSANOW, &saved);
    (void)!::write(tty, "\n", 1);
    ::close(tty);
    return password;
}

void PrintUsage(std::ostream& out, const char* program) {
    out << "Usage: " << program << " [--] [folder]\n"
        << "Extracts the attached archive into the folder, or into the current folder when none is given.\n";
}

// The folder argument, or "." without one. An argument that begins with "-" is an option (only --help
// is known), and "--" ends the options, so that a folder named "-x" can be given as "-- -x". False when
// the program must end with Exit.
bool ReadArguments(int argc, char** argv, std::string& folder, int& exit) {
    std::vector<std::string> operands;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (options && argument == "--") {
            options = false;
        } else if (options && !argument.empty() && argument.front() == '-') {
            if (argument == "--help") {
                PrintUsage(std::cout, argv[0]);
                exit = 0;
            } else {
                std::cerr << argv[0] << ": unknown option " << argument << "\n";
                PrintUsage(std::cerr, argv[0]);
                exit = 2;
            }
            return false;
        } else {
            operands.push_back(argument);
        }
    }
    if (operands.size() > 1) {
        PrintUsage(std::cerr, argv[0]);
        exit = 2;
        return false;
    }
    folder = operands.empty() ? "." : operands.front();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string folder;
    if (int exit = 0; !ReadArguments(argc, argv, folder, exit))
        return exit;
    return ExtractAttachedArchive(platform::ExecutablePath(), folder, AskPassword, std::cout, std::cerr);
}
