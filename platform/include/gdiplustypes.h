// GDI+ basic types: REAL, Status, points and rectangles, the abort callback.
// Part of gdiplus.h; included inside namespace Gdiplus.
#pragma once

typedef float REAL;

// Ok is the only zero value, so success is tested as == Ok; every failure is a distinct positive
// code that callers can compare directly.
enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
    ProfileNotFound = 21
};

// Called while an image is drawn; returning TRUE abandons the draw (status Aborted).
typedef BOOL(CALLBACK* ImageAbort)(VOID*);
// DrawImageAbort is the same pointer type under a second name, so either can be passed where the
// other is expected.
typedef ImageAbort DrawImageAbort;

class PointF {
public:
    PointF() : X(0.0f), Y(0.0f) {}
    PointF(REAL x, REAL y) : X(x), Y(y) {}
    REAL X;
    REAL Y;
};

class Point {
public:
    Point() : X(0), Y(0) {}
    Point(INT x, INT y) : X(x), Y(y) {}
    INT X;
    INT Y;
};

class RectF {
public:
    RectF() : X(0.0f), Y(0.0f), Width(0.0f), Height(0.0f) {}
    RectF(REAL x, REAL y, REAL width, REAL height) : X(x), Y(y), Width(width), Height(height) {}
    REAL GetLeft() const { return X; }
    REAL GetTop() const { return Y; }
    // Right and bottom are exclusive edges computed as sums: X 2 with Width 3 gives right 5, one
    // past the last covered unit.
    REAL GetRight() const { return X + Width; }
    REAL GetBottom() const { return Y + Height; }
    // Zero or negative width or height counts as empty, so RectF(5, 5, 0, 10) is empty even though
    // its origin and height are set.
    BOOL IsEmptyArea() const { return Width <= 0.0f || Height <= 0.0f; }
    REAL X;
    REAL Y;
    REAL Width;
    REAL Height;
};

class Rect {
public:
    Rect() : X(0), Y(0), Width(0), Height(0) {}
    Rect(INT x, INT y, INT width, INT height) : X(x), Y(y), Width(width), Height(height) {}
    INT GetLeft() const { return X; }
    INT GetTop() const { return Y; }
    // The same sums in INT arithmetic: Rect(10, 20, 30, 40) gives right 40 and bottom 60.
    INT GetRight() const { return X + Width; }
    INT GetBottom() const { return Y + Height; }
    BOOL IsEmptyArea() const { return Width <= 0 || Height <= 0; }
    INT X;
    INT Y;
    INT Width;
    INT Height;
};
