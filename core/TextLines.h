#pragma once
// A list of CP932 text lines whose SaveToFile reports a file that cannot be
// written with the program's message instead of failing silently.
#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

class TextLines {
public:
    TextLines() = default;

    int Count() const { return static_cast<int>(lines_.size()); }
    bool Empty() const { return lines_.empty(); }
    void Add(std::string line) { lines_.push_back(std::move(line)); }
    void Insert(int index, std::string line);
    void Delete(int index);
    void Clear() { lines_.clear(); }
    const std::string& operator[](int index) const { return lines_.at(static_cast<std::size_t>(index)); }
    std::string& operator[](int index) { return lines_.at(static_cast<std::size_t>(index)); }
    // Index of the first line equal to s, or -1.
    int IndexOf(std::string_view s) const;

    auto begin() const { return lines_.begin(); }
    auto end() const { return lines_.end(); }
    const std::vector<std::string>& Lines() const { return lines_; }

    // Every line followed by CR LF.
    std::string Text() const;
    // Lines split at CR LF, LF or CR; a final line break adds no empty line.
    void SetText(std::string_view text);

    // Replaces the list with the file's lines; false (list empty) when the
    // file cannot be read.
    bool LoadFromFile(const QString& file);
    // Writes Text() to file, replacing it whole or not at all. On failure
    // shows "以下のファイルが書き込めません！" with the file name and
    // returns false.
    bool SaveToFile(const QString& file) const;

private:
    std::vector<std::string> lines_;
};

} // namespace nubrix
