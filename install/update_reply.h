// The update server's reply: an XML document root / Product / NewVer / {MD5, Path}.
#pragma once

#include <cstddef>
#include <string>

// Reads the package URL (Path) and the expected digest (MD5) out of a reply body.
// Returns true only when both were found with text in them; after false the outputs
// may be partly written and must not be used. Element names match case-sensitively and
// at each level only the first element of a name is looked at. An MD5 or Path element
// without text makes the reply unusable.
bool ParseUpdateReply(std::string reply, std::string* packageUrl, std::string* expectedDigest);

// The update query's write callback: appends every chunk to the std::string given as
// user data and always accepts it.
size_t WriteReplyChunk(char* data, size_t size, size_t count, void* reply);
