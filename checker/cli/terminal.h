// Whether the text and gcc formats colour their output.
#pragma once

enum colour_choice { COLOUR_AUTO, COLOUR_ALWAYS, COLOUR_NEVER };

// --color=always and never as they say; auto: FORCE_COLOR (set, and not
// "0" or "false") turns it on, FORCE_COLOR=0 and NO_COLOR (set, not empty)
// off, else standard output being a terminal (not TERM=dumb) decides. On the Windows
// console the escapes need its virtual-terminal mode: where it cannot be
// turned on, nothing is coloured, whatever was asked.
bool colour_wanted(colour_choice choice);
