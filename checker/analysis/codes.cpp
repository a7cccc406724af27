// The code table: each code's title and explanation, as zbcheck --explain
// prints them and docs/checks.md describes them.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "scan.h"

namespace {

using namespace zbc;

// Turns the number of a finding, such as 25 for ZB025, into fixed English text that tells a user
// what the finding means. The table is constant and ordered by code, so a lookup is a range check
// and one array access, with no search, no allocation and no state that changes. The title, the
// explanation and the highest code are all read from that one table, so they cannot disagree about
// which codes exist. An entry's place in the table is its code: inserting or moving one renumbers
// those after it, so a new code goes at the end.
struct code_info {
    // One line without a full stop at its end. It points to a string literal, which lives as long
    // as the program.
    const char* title;
    // Whole sentences in one string without line breaks: the compiler joins the adjacent literals
    // of an entry. Each piece but the last must therefore end with its own blank, or two words run
    // together where the source line breaks.
    const char* explanation;
};

// Entry n - 1 describes code n.
const code_info k_codes[] = {
    {"letter case differs from a directive",
     "The engine finds a directive only byte for byte: \"Func console\" or \"TITLE =\" is "
     "not \"func console\" or \"Title =\", and the line is ignored. Write the directive "
     "exactly as shown in the fix."},
    {"blanks differ from a directive",
     "Each directive has exactly one blank where it has one: after \"func\", and before the "
     "\"=\" of \"Title =\" and \"window.text =\". A missing, doubled or other blank (a tab, "
     "a no-break space, an ideographic space) means no match. Write one plain blank."},
    {"misspelt directive name",
     "The engine knows only \"adminlock\", \"console\" and \"window.new\" after \"func \", "
     "and \"window.text =\". A name that is almost one of them, written as two words or "
     "with a blank for its dot, or after a misspelt \"func\", is ignored like any text."},
    {"\"func adminlock\" after the first scanner line",
     "The demand for administrator rights counts only in the first scanner line: line 1, "
     "or its first 511 bytes when it is longer. Anywhere else it does nothing. Move it to "
     "the start of line 1."},
    {"\"Title =\" on a line without \"func window.new\"",
     "\"Title =\" is looked for only in a line that holds \"func window.new\"; on a line of "
     "its own it sets no caption. Put it on the window line."},
    {"the line's first quoted string is not the one after this directive",
     "The caption and the text are the bytes between the first double quote of the whole "
     "scanner line and the next one, wherever the directive stands. A line with two "
     "strings gives the first to both \"Title =\" and \"window.text =\". Put each directive "
     "on a line of its own, or its string first on the line."},
    {"no complete quoted string on a line that sets the caption or the text",
     "A line that sets the caption or the text without a pair of double quotes in the "
     "same scanner line makes that string empty. A quote is never closed on a later line. "
     "Close the quote on the same line."},
    {"quoted string longer than 255 bytes",
     "The caption and the text hold at most 255 bytes; the engine keeps the first 255 and "
     "drops the rest without a word. Shorten the string."},
    {"quoted string cut inside a UTF-8 character",
     "The 255-byte cut of the caption or the text falls inside a character of several "
     "bytes: its first bytes stay and show as stray characters. Shorten the string."},
    {"directive split by the 511-byte border of a scanner line",
     "The engine reads a long line in pieces of 511 bytes and tests each piece by itself: "
     "a directive that crosses the border between two pieces is never seen. Put the "
     "directive on a line of its own, or break the long line."},
    {"directive hidden behind a NUL byte",
     "The engine's search ends at the first NUL byte of a scanner line: whatever follows it "
     "on that line is not seen. Remove the NUL bytes (an editor saving in another "
     "encoding may have written them)."},
    {"text in UTF-16",
     "A file saved as UTF-16 (Notepad's \"Unicode\") has a NUL byte beside every ASCII "
     "character, so no directive is ever found. Save the script as ANSI or UTF-8."},
    {"text after a Ctrl+Z byte",
     "The Windows C runtime ends a text file at a byte 0x1A (Ctrl+Z): everything after it "
     "is never read. Remove the byte."},
    {"UTF-8 bytes in the caption or the text",
     "The engine copies the bytes unchanged and shows them in the system's ANSI code page "
     "(for example Windows-1252), not as UTF-8: a letter with an accent, two bytes in "
     "UTF-8, shows as two characters. Only bytes that form UTF-8 are reported: text saved "
     "in the ANSI code page shows as written. Use ASCII, or save the script in the ANSI "
     "code page."},
    {"file name does not end in \".zb\"",
     "The engine runs only a path whose last three characters are \".zb\", letter case "
     "included: \"HELLO.ZB\" is opened by the shell with the engine, which refuses it. "
     "Rename the file."},
    {"the script asks for nothing",
     "No line demands elevation, a console or a window: the engine reads the script and "
     "ends without showing anything."},
    {"the text is set but no window opens",
     "\"window.text =\" records the text, but only \"func window.new\" opens the window "
     "that shows it. Add \"func window.new\" on some line."},
    {"lone CR line ends",
     "The engine ends lines only at LF (a CR LF pair reads as LF); a lone CR, the old Mac "
     "line end, is an ordinary byte. Lines that an editor shows apart are then one line to "
     "the engine, read in pieces of 511 bytes. A CR right before a line end (CR CR LF) "
     "joins nothing and is not reported. Save with CR LF or LF line ends."},
    {"double quote written as if escaped",
     "Quoted strings have no escapes: the string ends at the next double quote. A "
     "backslash before it is part of the string, and a doubled double quote (\"\"hi\"\") "
     "ends the string at its first half. A double quote cannot be part of a caption or a "
     "text."},
    {"directive inside quoted text is obeyed",
     "The engine knows no quoting: a directive inside a quoted string counts like any "
     "other, so a caption or a text that mentions \"func console\" opens a console. "
     "Reword the quoted text, or accept what it asks for."},
    {"\"=\" missing from \"Title =\" or \"window.text =\"",
     "\"Title =\" and \"window.text =\" are found only with their blank and \"=\": "
     "\"Title: \"Hi\"\" or \"window.text \"Hi\"\" sets nothing. Write the \"=\"."},
    {"directive split over two lines",
     "The engine finds a directive only within one line: \"func\" at the end of a line and "
     "\"console\" at the start of the next are two lines of text, and neither is a "
     "directive. Write the directive on one line."},
    {"file name outside the ANSI code page",
     "The engine takes its script path in the system's ANSI code page (for example "
     "Windows-1252). A character that code page cannot carry, such as a Cyrillic letter on "
     "a Western system, arrives as \"?\", and the engine cannot open the file. Rename it "
     "with characters of the ANSI code page."},
    {"a \"zbcheck: ignore\" comment silences nothing",
     "A \"zbcheck: ignore ZBnnn\" comment silences the findings of its codes on its own line, "
     "and \"zbcheck: ignore-file ZBnnn\" in the first 10 lines those of the whole file. One "
     "that names a code with no finding there, or no code at all, is stale: remove the name, "
     "or the comment."},
    {"directive after a comment mark is obeyed",
     "The engine knows no comments: a directive after \"//\", \"#\", \";\", \"--\", \"'\", "
     "\"rem\", \"::\" or \"/*\" counts like any other, so a line that is \"commented out\" "
     "still opens the console or the window, sets the caption or the text, or on line 1 "
     "demands administrator rights. To turn it off, break the phrase: write its first letter "
     "in the other case (\"Func console\", \"title =\"), which the engine does not see. Where "
     "another line does the same again, this is a note."},
};

// Counted from the table itself, so the range checks below follow it when an entry is added. The
// division works because k_codes is an array here; on a pointer it would give a wrong count. The
// cast keeps the comparisons with a code between signed numbers.
const int k_code_count = static_cast<int>(sizeof k_codes / sizeof k_codes[0]);
// Ties the table's size to the enumeration of codes at compile time: with the 25 entries here,
// ZB_COUNT_PLUS_ONE must be 26. A code added on one side alone stops the build. Only the number is
// compared, so two entries in swapped places would still compile and each would describe the
// other's code.
static_assert(k_code_count == ZB_COUNT_PLUS_ONE - 1, "one entry per code");

}  // namespace

// The pointer returned is to static text: the caller neither frees it nor has to copy it to keep
// it.
const char* zb_code_title(int code)
{
    // Codes start at 1, so 0 and negative numbers are refused along with those past the end.
    // Without the check, 0 would read the entry before the table and 26 the one after its last.
    if (code < 1 || code > k_code_count)
        return nullptr;
    // Code 23, for example, reads entry 22, "file name outside the ANSI code page".
    return k_codes[code - 1].title;
}

// Accepts exactly the codes that zb_code_title accepts, so for a given code both return text or
// both return null, and a caller that has tested one need not test the other. The text is static
// here too.
const char* zb_code_explanation(int code)
{
    // Checked again here, as this function can be called without zb_code_title before it.
    if (code < 1 || code > k_code_count)
        return nullptr;
    // No entry leaves its explanation out, so a code within the range never gives null.
    return k_codes[code - 1].explanation;
}

// The highest code that has an entry. The codes run from 1 without gaps, so a loop over all of
// them goes from 1 up to and including this value, and each number in between has a title and an
// explanation.
int zb_last_code()
{
    // The count serves as the last code because numbering starts at 1: 25 entries, last code 25.
    // The constant is local to this source file, so other files get it through this function.
    return k_code_count;
}

