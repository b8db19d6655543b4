// Exceptions of the DIB classes. Kept free of Qt so that the BMP codecs
// and their fuzz target build on their own.
#pragma once

#include <stdexcept>
#include <string>

// Base of every image exception, standing in for the class library's one.
class ImageError : public std::runtime_error {
public:
    explicit ImageError(const std::string& msg) : std::runtime_error(msg) { }
};

// The class library's resource, memory and graphic exceptions.
class ImageOutOfResources : public ImageError {
    using ImageError::ImageError;
};
class ImageOutOfMemory : public ImageError {
    using ImageError::ImageError;
};
class InvalidGraphic : public ImageError {
    using ImageError::ImageError;
};

class DibError : public ImageError {
    using ImageError::ImageError;
};
class DibInvalid : public DibError {
    using DibError::DibError;
};
class DibInvalidFile : public DibError {
    using DibError::DibError;
};
class DibInvalidParameter : public DibError {
    using DibError::DibError;
};
class DibBadType : public DibError {
    using DibError::DibError;
};
class DibInvalidPalette : public DibError {
    using DibError::DibError;
};
class DibCompressionFailed : public DibError {
    using DibError::DibError;
};
class DibCanvasFailed : public DibError {
    using DibError::DibError;
};
