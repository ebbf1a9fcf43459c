#pragma once
// A grid column: the field it shows, its title and kind, and the defaults every table shares.

#include <QString>
#include <QStringList>

struct GridColumn {
  enum class Kind { Text, Number, Select };

  QString field;
  QString title;
  Kind kind = Kind::Text;
  QString pattern = QStringLiteral("#,###");  // number columns
  QStringList items;                          // select columns: the pick list, also the sort order
  bool pickListFilter = false;                // select columns: the pick list offers a filter field
  bool link = false;                          // text columns: drawn underlined; a click opens the address
  int width = 200;
  int minWidth = 80;
  bool readOnly = true;

  static GridColumn text(QString field, QString title) {
    GridColumn c;
    c.field = std::move(field);
    c.title = std::move(title);
    return c;
  }
  static GridColumn number(QString field, QString title, QString pattern) {
    GridColumn c = text(std::move(field), std::move(title));
    c.kind = Kind::Number;
    c.pattern = std::move(pattern);
    return c;
  }
  static GridColumn select(QString field, QString title, QStringList items, bool pickListFilter) {
    GridColumn c = text(std::move(field), std::move(title));
    c.kind = Kind::Select;
    c.items = std::move(items);
    c.pickListFilter = pickListFilter;
    return c;
  }
};
