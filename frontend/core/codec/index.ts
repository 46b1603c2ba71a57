export * from "./catalogue";
export * from "./serverTypes";
export * from "./checks";
export * from "./codec";
export * from "./builders";
