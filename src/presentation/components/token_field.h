#pragma once
// A field for a long key or token: one logical line that wraps onto as many rows as it needs,
// up to a few, and scrolls past them. Enter adds no line break, and line breaks and other
// control characters are dropped from what is pasted or dropped in: the text travels in an
// HTTP header.

#include <QPlainTextEdit>

class TokenField : public QPlainTextEdit {
  Q_OBJECT
 public:
  static constexpr int kMostRows = 4;
  explicit TokenField(QWidget* parent = nullptr);

  // Rows the text takes at the field's width now.
  int rows() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitHeight();
  int lastWidth_ = -1;
};

// Keeps what is typed, pasted or dropped into a line edit single-line.
void keepSingleLine(class QLineEdit* field);
