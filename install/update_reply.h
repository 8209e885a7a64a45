// The update server's reply: an XML document root / Product / NewVer / {MD5, Path}.
#pragma once

#include <cstddef>
#include <string>

// The most reply bytes the query accepts. A real reply is a few hundred bytes; once more
// than this has arrived the query stops and the reply is unusable.
const size_t kMaxReplyBytes = 64 * 1024;

// The deepest element nesting a reply may have (a real one is five levels deep).
const int kMaxReplyDepth = 32;

// The most attributes one element of a reply may carry. The XML parser looks every new
// attribute up among the element's earlier ones, so their count costs its square.
const int kMaxReplyAttributes = 16;

// The stack of the thread the XML parser runs on. The parser recurses once per level of
// nesting; this holds the deepest nesting any reply of kMaxReplyBytes can spell (one
// level in three bytes, "<a>": 21845 levels, which took between 4 and 8 MiB of stack on
// x86-64 Linux; in the 32-bit Windows program 13000 levels fill 2 MiB), so that the parse
// stays inside its stack even if the reply check were wrong.
const size_t kReplyParseStackBytes = 16u << 20;

// Reads the package URL (Path) and the expected digest (MD5) out of a reply body.
// Returns true only when both were found with text in them; after false the outputs
// may be partly written and must not be used. Element names match case-sensitively and
// at each level only the first element of a name is looked at. An MD5 or Path element
// without text makes the reply unusable, and so does a reply longer than kMaxReplyBytes
// or one that CheckUpdateReply refuses.
// The XML parser runs on a thread of its own with a kReplyParseStackBytes stack; the
// caller waits for it, but once installer.state is Finished it stops waiting and
// returns false, leaving the parse to end by itself.
bool ParseUpdateReply(std::string reply, std::string* packageUrl, std::string* expectedDigest);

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

// The update query's write callback: appends every chunk to the std::string given as
// user data. Returns the bytes taken, or 0 (which makes libcurl stop the transfer with
// a write error) once the reply would exceed kMaxReplyBytes or memory runs out.
size_t WriteReplyChunk(char* data, size_t size, size_t count, void* reply);

// Test seam: the stack of the parse thread (0 restores kReplyParseStackBytes). Tests
// set 1 MiB, so that a reply that makes the parser recurse deeply crashes them.
void SetReplyParseStackForTesting(size_t bytes);
