// The reply check: a lexer that decides which update replies the XML parser may see, so
// that the parser never reads a reply differently from the check that counted its nesting.
#pragma once

#include <string>

// The deepest element nesting a reply may have (a real one is five levels deep).
const int kMaxReplyDepth = 32;

// The most attributes one element of a reply may carry. The XML parser looks every new
// attribute up among the element's earlier ones, so their count costs its square.
const int kMaxReplyAttributes = 16;

// What CheckUpdateReply returns for a reply it refuses.
const int kReplyRefused = -1;

// The reply check, run before the XML parser sees anything. It reads the text up to its
// first NUL (all the parser reads) and accepts only a language on which it and the
// parser provably agree about where every node begins and ends:
//  - the whole text is valid UTF-8 (no overlong form, surrogate or code point past
//    U+10FFFF; a byte-order mark may lead), so that stepping over a character by its
//    lead byte, as the parser does in UTF-8, never swallows markup;
//  - in text and attribute values, "&#" begins exactly "&#" digits ";" or "&#x" hex
//    digits ";" (the parser otherwise jumps to the next ';' unseen); any other '&' is
//    harmless, as the parser takes it, or a whole named entity, as one character;
//  - '<' begins one of: "<!--" up to the first "-->"; "<![CDATA[" up to the first
//    "]]>"; "<?xml" then attributes whose values are quoted and hold only letters,
//    digits and ". _ : -", then "?>"; any other "<?" or "<!" up to its first '>', holding
//    no '<', quote or '[' before it (and no "<?" naming "xml" in another spelling); an
//    element "<" name (white space attribute)* ["/"] ">", each attribute
//    name "=" quoted value, at most kMaxReplyAttributes of them, values without '<';
//    an end tag "</" name ">" inside an element (not at the document's top level);
//  - names start with a letter, '_' or a non-ASCII character and go on with those,
//    digits, '-', '.' and ':'; white space inside markup is space, tab, CR or LF;
//  - elements nest at most kMaxReplyDepth deep, an empty element being a level too
//    (counted on the above, end tags closing whatever is open without comparing names:
//    the parser stops at a mismatch).
// Text that breaks off inside markup ends the check there: the parser stops there too
// (a start tag broken off counts as one more level: the parser keeps its element).
// Returns the depth of the element tree of an accepted reply, else kReplyRefused.
int CheckUpdateReply(const std::string& reply);
