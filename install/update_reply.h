// The update server's reply: an XML document root / Product / NewVer / {MD5, Path}.
#pragma once

#include <cstddef>
#include <string>

// The most reply bytes the query accepts. A real reply is a few hundred bytes; once more
// than this has arrived the query stops and the reply is unusable.
const size_t kMaxReplyBytes = 64 * 1024;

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
// or one that CheckUpdateReply (install/reply_check.h) refuses.
// The XML parser runs on a thread of its own with a kReplyParseStackBytes stack; the
// caller waits for it, but once installer.state is Finished it stops waiting and
// returns false, leaving the parse to end by itself.
bool ParseUpdateReply(std::string reply, std::string* packageUrl, std::string* expectedDigest);

// The update query's write callback: appends every chunk to the std::string given as
// user data. Returns the bytes taken, or 0 (which makes libcurl stop the transfer with
// a write error) once the reply would exceed kMaxReplyBytes or memory runs out.
size_t WriteReplyChunk(char* data, size_t size, size_t count, void* reply);

// Test seam: the stack of the parse thread (0 restores kReplyParseStackBytes). Tests
// set 1 MiB, so that a reply that makes the parser recurse deeply crashes them.
void SetReplyParseStackForTesting(size_t bytes);
