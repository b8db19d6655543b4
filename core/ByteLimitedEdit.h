#pragma once
// The input window's item edit, held to a number of CP932 bytes.
#include <QLineEdit>

namespace nubrix {

// An item edit whose length is counted in CP932 bytes, as the record
// stores it: typing, pasting, input-method text and programmatic fills are
// all held to ByteLimit, cut on character boundaries.
class ByteLimitedEdit : public QLineEdit {
    Q_OBJECT
public:
    ByteLimitedEdit(int item, QWidget* parent);
    const int Item;
    // 0 = no limit.
    void SetByteLimit(int bytes);
    int ByteLimit() const { return byteLimit_; }
    // Replaces the selection (or inserts at the caret) with as much of
    // text as fits; returns the number of characters taken.
    int InsertLimited(const QString& text);
    // The whole text, cut to the limit.
    void SetTextLimited(const QString& text);
    // Paste of the clipboard text held to the limit.
    void PasteLimited();

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int byteLimit_ = 0;
};

} // namespace nubrix
