/*
 * Checks that a registry hands back an object registered eagerly, builds a lazily registered one
 * from its factory at the first get and then reuses it, and ends the process when an unregistered
 * type is asked for.
 */
#include "app/service_registry.h"

#include <gtest/gtest.h>

namespace {
struct Store {};
struct Repository {
  Store* store;
};
}  // namespace

TEST(ServiceRegistryTest, LazyEntriesAreBuiltOnceAtFirstLookup) {
  ServiceRegistry registry;
  int built = 0;
  auto store = std::make_shared<Store>();
  registry.registerEager<Store>(store);
  registry.registerLazy<Repository>([&] {
    ++built;
    // The factory asks the registry for another entry while its own is being built, so get must
    // allow nested lookups.
    return std::make_shared<Repository>(Repository{&registry.get<Store>()});
  });
  EXPECT_EQ(built, 0);
  EXPECT_FALSE(registry.isBuilt<Repository>());
  Repository& first = registry.get<Repository>();
  Repository& second = registry.get<Repository>();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(first.store, store.get());
  EXPECT_EQ(registry.order().size(), 2u);
  EXPECT_EQ(registry.order()[0], std::type_index(typeid(Store)));
}

TEST(ServiceRegistryDeathTest, UnregisteredLookupIsAProgrammingError) {
  ServiceRegistry registry;
  EXPECT_DEATH(registry.get<Store>(), "never registered");
}
