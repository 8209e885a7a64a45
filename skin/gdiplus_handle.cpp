// The flat-API handle inside a GDI+ image object.
//
// The image classes keep their handle in the non-public member nativeImage (protected
// in some SDKs, private in others). A pointer to that member named in an explicit
// template instantiation, where access is not checked, reads it in both without a cast
// of the object.
#include "skin/gdiplus_handle.h"

namespace {

struct NativeImageTag {
    typedef Gdiplus::GpImage* Gdiplus::Image::*Member;
    friend Member NativeImageMember(NativeImageTag);
};

template <typename Tag, typename Tag::Member M>
struct ExposeMember {
    friend typename Tag::Member NativeImageMember(Tag) { return M; }
};

template struct ExposeMember<NativeImageTag, &Gdiplus::Image::nativeImage>;

}  // namespace

Gdiplus::GpImage* NativeImage(Gdiplus::Image* image) {
    return image ? image->*NativeImageMember(NativeImageTag()) : nullptr;
}
