/*
 * Turns a catalogue entry into a grid column: its look picks the GridColumn maker, then the link
 * flag and width are set on the result.
 */
#include "domain/fields/field_entry.h"

namespace field_entry {

GridColumn column(const FieldEntry& entry) {
  const QString title = QString::fromUtf8(entry.title);
  GridColumn c;
  switch (entry.look) {
    case GridColumn::Kind::Text: c = GridColumn::text(*entry.name, title); break;
    case GridColumn::Kind::Number: c = GridColumn::number(*entry.name, title, QString::fromLatin1(entry.pattern)); break;
    case GridColumn::Kind::Select: {
      QStringList items = {QStringLiteral("true"), QStringLiteral("false")};
      if (entry.choices == FieldEntry::Choices::TrueFalseNull) items << QStringLiteral("null");
      c = GridColumn::select(*entry.name, title, std::move(items), entry.pickListFilter);
      break;
    }
  }
  c.link = entry.link;
  // Set after the switch, which replaces the whole column; a width of 0 keeps the one already
  // there.
  if (entry.width > 0) c.width = entry.width;
  return c;
}

}  // namespace field_entry
