// The dialog's icons: the shared line icons at the size of the text beside them.
import { LineIcon, type LineIconName } from "../components/LineIcon";

export const Icon = ({ name, size = 16 }: { name: LineIconName; size?: number }) => <LineIcon name={name} size={size} />;

/** Turns while something is running. */
export const Spinner = () => <LineIcon name="spinner" size={16} className="zun-spin" />;
