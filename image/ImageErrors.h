// Exceptions of the DIB classes. Kept free of Qt so that the BMP codecs
// and their fuzz target build on their own.
#pragma once

#include <stdexcept>
#include <string>

// Base of every image exception, standing in for the class library's one.
class EPxException : public std::runtime_error {
public:
    explicit EPxException(const std::string& msg) : std::runtime_error(msg) {}
};

// The class library's resource, memory and graphic exceptions.
class EPxOutOfResources : public EPxException { using EPxException::EPxException; };
class EPxOutOfMemory : public EPxException { using EPxException::EPxException; };
class EPxInvalidGraphic : public EPxException { using EPxException::EPxException; };

class EPxDIBError : public EPxException { using EPxException::EPxException; };
class EPxDIBInvalidDIB : public EPxDIBError { using EPxDIBError::EPxDIBError; };
class EPxDIBInvalidDIBFile : public EPxDIBError { using EPxDIBError::EPxDIBError; };
class EPxDIBInvalidDIBPara : public EPxDIBError { using EPxDIBError::EPxDIBError; };
class EPxDIBBadDIBType : public EPxDIBError { using EPxDIBError::EPxDIBError; };
class EPxDIBInvalidPalette : public EPxDIBError { using EPxDIBError::EPxDIBError; };
class EPxDIBCompressionFailed : public EPxDIBError { using EPxDIBError::EPxDIBError; };
class EPxDIBCanvasFailed : public EPxDIBError { using EPxDIBError::EPxDIBError; };
