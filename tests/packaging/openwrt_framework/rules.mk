# Stands in for OpenWrt's rules.mk: only what the package Makefile uses,
# with the values OpenWrt gives them.
INCLUDE_DIR:=$(TOPDIR)/include
INSTALL_DIR:=install -d -m0755
INSTALL_BIN:=install -m0755
INSTALL_DATA:=install -m0644
INSTALL_CONF:=install -m0600
