// The close kind's picture: an open doorway under a green light.
// The bottom-left pixel's colour (light grey) is the transparent one.
#pragma once

/* XPM */
static const char *const close_glyph_xpm[] = {
    "16 16 8 1",
    ". c #C0C0C0",
    "k c #000000",
    "g c #00FF00",
    "G c #008000",
    "d c #808080",
    "b c #808000",
    "y c #FFFF00",
    "w c #FFFFFF",
    "......kkkk......",
    ".....kggggk.....",
    ".....kgGGgk.....",
    "......kkkk......",
    "..wwwwwwwwww....",
    "..wdddddddddk...",
    "..wdkkkkkkbbk...",
    "..wdkkkkkkbbbk..",
    "..wdkkkkkkbbbbk.",
    "..wdkkkkkkbbybk.",
    "..wdkkkkkkbbbbk.",
    "..wdkkkkkkbbbbk.",
    "..wdkkkkkkbbbbk.",
    "..wdkkkkkkbbbk..",
    "..wdkkkkkkbbk...",
    "..kkkkkkkkkkk...",
};
