// The update server's reply: an XML document root / Product / NewVer / {MD5, Path}.
#pragma once

#include <cstddef>
#include <string>

// The most reply bytes the query accepts. A real reply is a few hundred bytes; once more
// than this has arrived the query stops and the reply is unusable.
const size_t kMaxReplyBytes = 64 * 1024;

// The deepest element nesting a reply may have (a real one is five levels deep). A
// deeper document is rejected before the XML parser, whose recursion follows the
// nesting, ever sees it.
const int kMaxReplyDepth = 32;

// Reads the package URL (Path) and the expected digest (MD5) out of a reply body.
// Returns true only when both were found with text in them; after false the outputs
// may be partly written and must not be used. Element names match case-sensitively and
// at each level only the first element of a name is looked at. An MD5 or Path element
// without text makes the reply unusable, and so does a reply longer than kMaxReplyBytes
// or nested deeper than kMaxReplyDepth.
bool ParseUpdateReply(std::string reply, std::string* packageUrl, std::string* expectedDigest);

// The deepest element nesting of an XML text, counted without building anything, over
// the text up to its first NUL (all the parser reads). Stops counting once `limit` is
// passed and returns limit + 1. Markup that is not an element (declarations, comments,
// CDATA) does not count; an unterminated tag counts as opened.
int ReplyNestingDepth(const std::string& reply, int limit);

// The update query's write callback: appends every chunk to the std::string given as
// user data. Returns the bytes taken, or 0 (which makes libcurl stop the transfer with
// a write error) once the reply would exceed kMaxReplyBytes or memory runs out.
size_t WriteReplyChunk(char* data, size_t size, size_t count, void* reply);
