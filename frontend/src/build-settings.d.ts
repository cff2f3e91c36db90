// Values the build puts into the front end (vite.config.ts, `define`).

/** The makers' contact address: MQ_CONTACT_EMAIL at build time, else an address on a reserved example domain. */
declare const __MQ_CONTACT_EMAIL__: string;
