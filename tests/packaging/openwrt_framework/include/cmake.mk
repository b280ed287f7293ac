# Stands in for OpenWrt's cmake.mk, which starts the options the package
# adds to.
CMAKE_OPTIONS:=
