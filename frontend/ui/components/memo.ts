// A component drawn again only when one of its props is no longer the same
// value. Preact's own components are enough for this; the React layer that
// offers it hooks every element the page creates.
import { Component, createElement, type ComponentChild, type ComponentType, type FunctionComponent } from "preact";
import { sameRecord } from "../sameRecord";

export function memo<P extends object>(
  render: FunctionComponent<P>,
  same: (before: Readonly<P>, after: Readonly<P>) => boolean = sameRecord,
): ComponentType<P> {
  class Memo extends Component<P> {
    static override displayName = `Memo(${render.displayName ?? render.name})`;
    override shouldComponentUpdate(next: Readonly<P>): boolean {
      return !same(this.props, next);
    }
    override render(): ComponentChild {
      return createElement(render, this.props);
    }
  }
  return Memo;
}
