// Patch files: one statement a line, `#` starts a comment.
//
//   sr HZ | vs N | seconds S
//   obj NAME CLASS [ARG...]
//   connect NAME OUTLET NAME INLET
//   send NAME INLET [SELECTOR] [ATOM...]
//   at MS send NAME INLET [SELECTOR] [ATOM...]
//   at MS disable NAME | at MS enable NAME
//   at MS click NAME MODIFIERS H V [H V]...
//   at MS snapshot NAME FILE.png
//
// Reading checks everything that needs no host (statements, numbers, names);
// running checks the rest (classes, inlet and outlet numbers, cords).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvane/embed.h"
#include "orvane/embed_window.h"

namespace orvane::app {

// What stops a patch: the file, the line (0 when no line is to blame) and why.
struct Problem {
    std::string file;
    int line = 0;
    std::string reason;
    std::string text() const;   // "FILE:LINE: REASON"
};

struct ObjectDecl {
    int line = 0;
    std::string name;
    std::string class_name;
    std::vector<t_atom> args;
    std::string args_text;   // as written, for messages
};

struct CordDecl {
    int line = 0;
    std::string from;
    int outlet = 0;
    std::string to;
    int inlet = 0;
};

struct Action {
    enum Kind { send, disable, enable, click, snapshot };
    int line = 0;
    Kind kind = send;
    bool timed = false;    // `at MS ...`; otherwise sent before DSP starts
    double time_ms = 0;
    std::string target;
    int inlet = 0;
    std::vector<t_atom> atoms;   // as a message box sends them
    long modifiers = 0;               // click: MOD_* keys held
    std::vector<MousePoint> points;   // click: the press, then the drag
    std::string file;                 // snapshot: the PNG file
};

struct Patch {
    std::string file;     // as named, for messages
    std::string folder;   // the file's folder; readsf~ resolves names against it
    double sr = 44100;
    int vs = 64;
    double seconds = 1;
    std::vector<ObjectDecl> objects;   // in file order
    std::vector<CordDecl> cords;
    std::vector<Action> actions;
};

// Lines end at LF, CR LF or CR; a UTF-8 byte-order mark at the start is skipped.
bool parse_patch(std::string_view text, const std::string& file, Patch* out, Problem* problem);
// Files larger than MAX_PATCH_BYTES are refused.
bool read_patch_file(const std::string& path, Patch* out, Problem* problem);

// 16 MB: hundreds of thousands of statements, and a bound on what reading a
// patch (or something that is not one) can take.
constexpr long long MAX_PATCH_BYTES = 16LL << 20;

// A word of a patch as an atom, as parse_atom reads it: a whole number within
// 32 bits a long, any other number a float, anything else a symbol.  False
// with the reason for a number beyond the range of a float.
bool parse_patch_atom(std::string_view word, t_atom* atom, std::string* why);

// The settings' ranges, shared by the patch statements and the command line.
// False with the reason for a word out of range or not a number.
bool parse_samplerate(std::string_view word, double* sr, std::string* why);
bool parse_vectorsize(std::string_view word, int* vs, std::string* why);
bool parse_seconds(std::string_view word, double* seconds, std::string* why);

}  // namespace orvane::app
