# The two set-up commands: `make demo` and `make test`. Both install what is missing first.
R ?= R
RSCRIPT ?= Rscript
LIB ?= $(CURDIR)/.lib

.PHONY: deps install demo test bench check-native score-map mutants clean

deps:
	@bash tools/deps.sh

# The package built with its vignette, installed where R looks first for this user (the first of
# .libPaths(), or the personal library when that one is not writable): library(Zelk) and
# vignette("zelk", package = "Zelk") then work in any new R session. An older copy in $(LIB),
# which `make bench` and `make score-map` put first on the path, is removed.
install: deps
	@bash -c '. tools/lib.sh && install_default'
	@rm -rf "$(LIB)/Zelk"

demo: install
	@$(RSCRIPT) demo/zelk-demo.R

# `make test TEST_LIB=dir` installs into dir (made when missing) instead of a new temporary folder.
test: deps
	@lib="$(TEST_LIB)"; [ -n "$$lib" ] || lib=$$(mktemp -d); mkdir -p "$$lib" && \
	  { MAKEFLAGS=-j$$(nproc) $(R) CMD INSTALL --preclean -l "$$lib" . > "$$lib/install.log" 2>&1 || { cat "$$lib/install.log"; exit 1; }; } && \
	  $(RSCRIPT) tools/run-tests.R "$$lib" $(if $(FILTER),'$(FILTER)')

bench: install
	@R_LIBS="$(LIB)" $(RSCRIPT) bench/run.R

# The README's score map, drawn by the vignette's own code at the vignette's size.
score-map: install
	@mkdir -p man/figures
	@R_LIBS="$(LIB)" $(RSCRIPT) -e 'library(Zelk); grDevices::png("man/figures/score-map.png", width = 6, height = 6, units = "in", res = 72); source("vignettes/planted-field.R"); invisible(grDevices::dev.off())'

check-native: deps
	@bash tools/check-native.sh

# Planted faults, each of which the suite must catch (not run by CI; see tools/mutants.sh).
mutants: deps
	@bash tools/mutants.sh

clean:
	rm -rf "$(LIB)" src/*/*.o src/*/*/*.o src/*.so Zelk.Rcheck Zelk_*.tar.gz
