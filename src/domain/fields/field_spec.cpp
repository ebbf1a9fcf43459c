/*
 * Builds a grid column from a field's spec, choosing the maker by look and then adding the link
 * flag and width.
 */
#include "domain/fields/field_spec.h"

namespace field_spec {

GridColumn column(const FieldSpec& spec) {
  const QString title = QString::fromUtf8(spec.title);
  GridColumn c;
  switch (spec.look) {
    case GridColumn::Kind::Text: c = GridColumn::text(*spec.name, title); break;
    case GridColumn::Kind::Number: c = GridColumn::number(*spec.name, title, QString::fromLatin1(spec.pattern)); break;
    case GridColumn::Kind::Select: {
      QStringList items = {QStringLiteral("true"), QStringLiteral("false")};
      // "null" comes third and only for TrueFalseNull; any other choice gives just "true" and
      // "false".
      if (spec.choices == FieldSpec::Choices::TrueFalseNull) items << QStringLiteral("null");
      c = GridColumn::select(*spec.name, title, std::move(items), spec.pickListFilter);
      break;
    }
  }
  c.link = spec.link;
  if (spec.width > 0) c.width = spec.width;
  return c;
}

}  // namespace field_spec
