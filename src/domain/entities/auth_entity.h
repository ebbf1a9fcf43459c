/*
 * A token paired with a flag that is false unless set.
 */
#pragma once

#include <QString>

struct AuthEntity {
  QString token;
  bool mfaRequired = false;
};
