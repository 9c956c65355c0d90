#pragma once
// The four fixed patterns that read a video page, each with its shape (pattern.h), which
// the search uses to look only where matches can lie. A shape must describe its text.

#include "parse/pattern.h"
#include "parse/site.h"
#include "parse/text.h"

inline constexpr const char* titlePatternText = "var G_MOVIE_TITLE = '(.*?)';";
inline const DeclaredShape titleShape{"var G_MOVIE_TITLE = '", 0, false, "';"};

inline constexpr const char* descPatternText = "var G_OTHER_DESC='(.*?)';";
inline const DeclaredShape descShape{"var G_OTHER_DESC='", 0, false, "';"};

inline constexpr const char* sizePatternText = ",size:(.?.*?),status:1";
inline const DeclaredShape sizeShape{",size:", 0, true, ",status:1"};

// mediaHost goes in as written: each "." of it matches any one byte.
inline Text mediaPatternText() {
    return concatTexts({"(http://", mediaHost, ":8080/.*?.flv)"});
}
inline DeclaredShape mediaShape() {
    return {concatTexts({"http://", mediaHost, ":8080/"}), 1, false, "flv"};
}
