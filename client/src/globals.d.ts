// Values the bundler fills in from the shell's identity at build time.
declare const __KORVATH_VERSION__: string;
declare const __KORVATH_BUILD_TAG__: string;
declare const __KORVATH_PRODUCT__: string;
