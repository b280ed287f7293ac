# Stands in for OpenWrt's package.mk. BuildPackage gives two targets:
#   install-package  runs Package/NAME/install into $(PACKAGE_ROOT), taking
#                    the build's files from $(PKG_INSTALL_DIR), which the
#                    caller has filled with "cmake --install" as OpenWrt's
#                    PKG_INSTALL:=1 would;
#   describe         prints what the package declares, one NAME=VALUE a line.
define BuildPackage
$(eval $(Package/$(1)))
.PHONY: install-package describe
install-package:
	$$(call Package/$(1)/install,$$(PACKAGE_ROOT))
describe:
	@echo 'PKG_VERSION=$$(PKG_VERSION)'
	@echo 'PKG_LICENSE=$$(PKG_LICENSE)'
	@echo 'PKG_LICENSE_FILES=$$(PKG_LICENSE_FILES)'
	@echo 'URL=$$(strip $$(URL))'
	@echo 'DEPENDS=$$(strip $$(DEPENDS))'
	@echo 'CONFFILES=$$(strip $$(Package/$(1)/conffiles))'
endef
